/*
 * Bridges ThemeColor and "#rrggbb" text to QColor for views. It reuses the theme's color() and
 * hex(), so malformed text and clamping behave as they do there.
 */
#include "model/ui/ThemeColors.h"

namespace tavlora::VornTheme {

QColor qColor(const ThemeColor &color)
{
    // The alpha value passes through here, unlike in hex text, which drops it.
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

QColor qColor(const QString &hex)
{
    return qColor(color(hex));
}

std::optional<QString> hex(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    // Extended sRGB keeps components outside 0...1, which hex() clamps.
    const QColor srgb = color.toExtendedRgb();
    return hex(ThemeColor{srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()});
}

} // namespace tavlora::VornTheme
