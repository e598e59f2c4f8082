#pragma once

#include <QString>

#include <optional>

namespace tavlora {

// An sRGB colour with components from 0 to 1 (extended-range values are
// allowed and clamped when written as text).
struct ThemeColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const ThemeColor &) const = default;
};

// The fixed colours of the application's own interface, and the "#rrggbb"
// text in which the preferences keep colours.
namespace VornTheme {

inline constexpr ThemeColor background{0.047, 0.055, 0.059};
inline constexpr ThemeColor surface{0.081, 0.091, 0.095};
inline constexpr ThemeColor text{0.93, 0.94, 0.9};
inline constexpr ThemeColor muted{0.56, 0.6, 0.59};
inline constexpr ThemeColor line{1, 1, 1, 0.08};

// The colour of "#rrggbb" text; text of any other form gives the colour of
// the default primary "#edf0e6".
ThemeColor color(const QString &hex);
// "#rrggbb" in lower case, opacity ignored; none when a component is not a
// number.
std::optional<QString> hex(const ThemeColor &color);

} // namespace VornTheme

} // namespace tavlora
