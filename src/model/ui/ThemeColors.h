#pragma once

#include "model/Theme.h"

#include <QColor>

#include <optional>

namespace tavlora::VornTheme {

// The theme's colours as Qt colours, for views.
QColor qColor(const ThemeColor &color);
QColor qColor(const QString &hex);
// "#rrggbb" of a Qt colour in sRGB; none for an invalid colour.
std::optional<QString> hex(const QColor &color);

} // namespace tavlora::VornTheme
