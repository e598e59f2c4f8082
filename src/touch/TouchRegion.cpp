/*
 * Places the drag label beside the finger and builds the string ids that tie touch regions to web
 * controls and dashboard widgets.
 */
#include "touch/TouchRegion.h"

#include <algorithm>

namespace tavlora {

QPointF dragLabelOrigin(QPointF point)
{
    return {point.x() + 20, std::max(point.y() - 55, 4.0)};
}

QString webControlRegionID(const QString &instanceKey, const QString &controlID)
{
    return QStringLiteral("web-") + instanceKey + QLatin1Char('-') + controlID;
}

QString widgetRegionID(const WidgetKind &kind)
{
    return QStringLiteral("widget-") + kind.rawValue;
}

} // namespace tavlora
