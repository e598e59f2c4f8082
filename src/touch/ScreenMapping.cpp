#include "touch/ScreenMapping.h"

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

double unitClamped(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

QPointF touchScreenPoint(QPointF normalized, const QRectF &frame, double rotation)
{
    // std::round rounds halves away from zero; fmod keeps the sign, so -90
    // stays -90 and is treated as unrotated.
    const double degrees = std::fmod(std::round(rotation), 360.0);
    const double nx = normalized.x();
    const double ny = normalized.y();
    double u = nx;
    double v = ny;
    if (degrees == 90) {
        u = 1 - ny;
        v = nx;
    } else if (degrees == 180) {
        u = 1 - nx;
        v = 1 - ny;
    } else if (degrees == 270) {
        u = ny;
        v = 1 - nx;
    }
    u = unitClamped(u);
    v = unitClamped(v);
    // Global coordinates grow downwards: v = 0 is the top pixel row.
    return {frame.left() + u * std::max(frame.width() - 1, 0.0),
            frame.top() + v * std::max(frame.height() - 1, 0.0)};
}

std::optional<ScreenInfo> touchScreen(const QList<ScreenInfo> &screens)
{
    for (const ScreenInfo &screen : screens) {
        if (screen.touchDisplay)
            return screen;
    }
    return std::nullopt;
}

bool rectContains(const QRectF &r, QPointF p)
{
    const QRectF n = r.normalized();
    return p.x() >= n.left() && p.x() < n.right() && p.y() >= n.top() && p.y() < n.bottom();
}

} // namespace tavlora
