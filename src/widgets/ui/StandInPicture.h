#pragma once

#include <QImage>

namespace tavlora {

// A widget's picture kept, while its view is hidden, to stand in for its
// page for the moment it takes to draw again. Up to a few tiles' worth of
// pixels it is kept as shown; a larger one (a widget filling a page) is kept
// smaller, so a dozen hidden views never hold more than a few megabytes.
inline constexpr qint64 standInMaximumPixels = 256 * 1024;

QImage standInPicture(const QImage &shown, qint64 maximumPixels = standInMaximumPixels);

} // namespace tavlora
