/*
 * Shrinks a picture above a pixel budget to fit that budget, keeping its proportions; a smaller
 * picture comes back unchanged.
 */
#include "widgets/ui/StandInPicture.h"

#include <algorithm>
#include <cmath>

namespace tavlora {

QImage standInPicture(const QImage &shown, qint64 maximumPixels)
{
    const qint64 pixels = qint64(shown.width()) * shown.height();
    if (pixels <= maximumPixels)
        return shown;
    // Scaling both sides by f scales the area by f², so the square root is taken. With 1024×512
    // against 262144, f≈0.707, giving 724×362.
    const double factor = std::sqrt(double(maximumPixels) / double(pixels));
    // Keeps a very thin picture from shrinking to zero width or height.
    const QSize size(std::max(1, int(shown.width() * factor)), std::max(1, int(shown.height() * factor)));
    return shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace tavlora
