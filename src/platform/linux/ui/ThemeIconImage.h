#pragma once

#include "platform/IconTheme.h"

#include <QImage>
#include <QString>

namespace tavlora {

// Icon files larger than this are not drawn.
inline constexpr qint64 iconFileLimit = 4 * 1024 * 1024;

// A picture file (PNG, SVG, XPM or any other image Qt reads) drawn to fit
// `size` pixels: read through the bounded regular-file reader, its declared
// size checked before it is decoded, an SVG checked by isBoundedSvg and
// drawn at `size`. Null for a file that is no regular file, too large, no
// picture or beyond those bounds. Reads the disk: call it off the main
// thread; safe on any thread.
QImage drawIconFile(const QString &path, int size);

// A desktop entry's Icon value (an icon theme name, found in `folders`, or
// an absolute path to an image) drawn at `size` pixels as a PNG data URL
// that a widget page may show, with the file it names or the theme found
// for it. As drawIconFile, off the main thread.
DrawnIcon drawThemeIcon(const QString &icon, const IconThemeFolders &folders, int size = 64);
// Only the image URL of drawThemeIcon; empty when nothing can be drawn.
QString themeIconImage(const QString &icon, const IconThemeFolders &folders, int size = 64);

} // namespace tavlora
