#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace tavlora {

// One screen as the touch layer needs it: its frame in Qt's global
// coordinates (y grows downwards), its rotation in degrees and whether it is
// the touch display.
struct ScreenInfo {
    QRectF frame;
    double rotation = 0;
    bool touchDisplay = false;

    bool operator==(const ScreenInfo &) const = default;
};

// A normalised panel point (0…1, top-left origin of the unrotated panel) on
// the given screen frame. Out-of-range and NaN values are pulled onto the
// edge rows and columns, so the result always lies inside the frame.
QPointF touchScreenPoint(QPointF normalized, const QRectF &frame, double rotation);

// The first screen that is the touch display.
std::optional<ScreenInfo> touchScreen(const QList<ScreenInfo> &screens);

// Whether p lies in r, with the right and bottom edges outside (an empty
// rectangle contains nothing).
bool rectContains(const QRectF &r, QPointF p);

} // namespace tavlora
