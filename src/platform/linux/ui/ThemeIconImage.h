#pragma once

#include <QString>

namespace tavlora {

// A desktop entry's Icon value (an icon theme name, or an absolute path to
// an image) drawn at `size` pixels as a PNG data URL that a widget page may
// show; empty when the theme has no such icon or the file is no image.
QString themeIconImage(const QString &icon, int size = 64);

} // namespace tavlora
