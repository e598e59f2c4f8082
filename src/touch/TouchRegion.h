#pragma once

#include "model/Models.h"
#include "touch/TouchFeedback.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tavlora {

// A touchable rectangle a view publishes in its surface: top-left origin,
// y downwards, as displayed. Regions with a dragItem are dashboard widgets;
// the others are tap targets.
struct TouchRegion {
    QString id;
    QRectF frame;
    bool enabled = true;
    std::optional<WidgetKind> dragItem;
    std::function<void()> action;

    // The action is not compared: two lists that differ only in actions have
    // the same geometry.
    bool operator==(const TouchRegion &other) const
    {
        return id == other.id && frame.x() == other.frame.x() && frame.y() == other.frame.y()
            && frame.width() == other.frame.width() && frame.height() == other.frame.height()
            && enabled == other.enabled && dragItem == other.dragItem;
    }
};

// The overlay's placement of the drag label: 20 pt right of the finger and
// 55 pt above it, never above 4 pt from the top.
QPointF dragLabelOrigin(QPointF point);

// Region id of a control a web widget page declares.
QString webControlRegionID(const QString &instanceKey, const QString &controlID);
// Region id of a placed dashboard widget.
QString widgetRegionID(const WidgetKind &kind);

} // namespace tavlora
