#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace tavlora {

// What the touch overlay of the surface under the finger draws. Rectangles
// and the point are in that surface's coordinates, top-left origin.
struct TouchFeedback {
    QUuid surface;
    QPointF point;
    std::optional<QRectF> frame;       // tap region to highlight, or the dragged widget
    std::optional<QRectF> dropFrame;   // widget that would receive a dragged widget
    std::optional<QString> dragLabel;  // the dragged widget's name

    bool operator==(const TouchFeedback &) const = default;
};

} // namespace tavlora
