#pragma once

#include "touch/TouchDesktop.h"
#include "touch/TouchRegion.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace tavlora {

struct TouchSurfaceRegistration {
    std::shared_ptr<SurfaceView> view;   // none until the view reports itself
    QList<TouchRegion> regions;          // in view order
    bool isDashboard = false;

    bool viewAlive() const { return view && view->alive(); }
};

struct SurfaceHit {
    QUuid id;
    TouchSurfaceRegistration registration;
    QPointF point;   // surface coordinates
};

// The touch surfaces that windows registered, with their regions. Calls may
// come in any order: regions may arrive before the view.
class TouchSurfaceRegistry final : public QObject {
    Q_OBJECT

public:
    explicit TouchSurfaceRegistry(QObject *parent = nullptr);

    void attachSurface(const QUuid &id, std::shared_ptr<SurfaceView> view, bool isDashboard);
    // Always keeps the newest list, actions included, so a control never
    // runs an action bound to an earlier state. Returns whether anything
    // other than the actions changed.
    bool updateRegions(const QList<TouchRegion> &regions, const QUuid &id);
    void removeSurface(const QUuid &id);

    std::optional<TouchSurfaceRegistration> registration(const QUuid &id) const;
    // The frontmost surface under a global point.
    std::optional<SurfaceHit> surfaceAt(QPointF screenPoint, const QList<WindowInfo> &windowsFrontToBack) const;

Q_SIGNALS:
    void surfaceRemoved(const QUuid &id);

private:
    struct Entry {
        QUuid id;
        TouchSurfaceRegistration registration;
    };

    Entry &entry(const QUuid &id);
    std::optional<SurfaceHit> hitIn(WindowId window, QPointF screenPoint) const;

    QList<Entry> m_entries;   // registration order decides ties
};

// A global point in a surface view's coordinates; (0, 0) without a window.
QPointF surfacePoint(const SurfaceView &view, QPointF screenPoint);

// The first region (in list order) containing p that is a tap target
// (no dragItem) or, with widgets, a dashboard widget.
const TouchRegion *firstTapRegionAt(const QList<TouchRegion> &regions, QPointF p);
const TouchRegion *firstWidgetRegionAt(const QList<TouchRegion> &regions, QPointF p);
const TouchRegion *regionWithID(const QList<TouchRegion> &regions, const QString &id);

} // namespace tavlora
