/*
 * Keeps one entry per surface id in registration order. An entry is created by whichever of
 * attachSurface or updateRegions arrives first. surfaceAt walks the windows front to back,
 * applying the sheet and modal rules, and hitIn picks the first entry whose live view belongs to
 * the window it is given. removeSurface drops the entry and emits surfaceRemoved; the free
 * functions search region lists in list order.
 */
#include "touch/TouchSurfaceRegistry.h"

namespace tavlora {

TouchSurfaceRegistry::TouchSurfaceRegistry(QObject *parent)
    : QObject(parent)
{
}

// Returns the existing entry or appends an empty one. The reference lives in m_entries, so callers
// use it at once, before the list changes.
TouchSurfaceRegistry::Entry &TouchSurfaceRegistry::entry(const QUuid &id)
{
    for (Entry &e : m_entries) {
        if (e.id == id)
            return e;
    }
    m_entries.append(Entry{id, {}});
    return m_entries.last();
}

void TouchSurfaceRegistry::attachSurface(const QUuid &id, std::shared_ptr<SurfaceView> view, bool isDashboard)
{
    Entry &e = entry(id);
    e.registration.view = std::move(view);
    e.registration.isDashboard = isDashboard;
}

bool TouchSurfaceRegistry::updateRegions(const QList<TouchRegion> &regions, const QUuid &id)
{
    Entry &e = entry(id);
    // TouchRegion's operator== ignores actions. The list is still assigned every time, so new
    // actions replace old ones even when nothing else changed.
    const bool changed = e.registration.regions != regions;
    e.registration.regions = regions;
    return changed;
}

void TouchSurfaceRegistry::removeSurface(const QUuid &id)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id) {
            m_entries.removeAt(i);
            // The signal is emitted only when an entry was removed; an unknown id emits nothing.
            Q_EMIT surfaceRemoved(id);
            return;
        }
    }
}

std::optional<TouchSurfaceRegistration> TouchSurfaceRegistry::registration(const QUuid &id) const
{
    for (const Entry &e : m_entries) {
        if (e.id == id)
            return e.registration;
    }
    return std::nullopt;
}

std::optional<SurfaceHit> TouchSurfaceRegistry::hitIn(WindowId window, QPointF screenPoint) const
{
    for (const Entry &e : m_entries) {
        const auto &view = e.registration.view;
        // Dead views are skipped, and a view without a window never matches. The first match in
        // registration order wins.
        if (view && view->alive() && view->window() == window)
            return SurfaceHit{e.id, e.registration, surfacePoint(*view, screenPoint)};
    }
    return std::nullopt;
}

std::optional<SurfaceHit> TouchSurfaceRegistry::surfaceAt(QPointF screenPoint,
                                                          const QList<WindowInfo> &windowsFrontToBack) const
{
    for (const WindowInfo &window : windowsFrontToBack) {
        if (!window.shown)
            continue;
        // A visible sheet takes every touch aimed at its window's stack.
        if (window.sheet) {
            // The walk stops at the sheet: a point outside it hits nothing, and windows further
            // back are not tried.
            if (!rectContains(window.sheet->frame, screenPoint))
                return std::nullopt;
            return hitIn(window.sheet->id, screenPoint);
        }
        // A point outside this window passes on to the windows behind it.
        if (!rectContains(window.frame, screenPoint))
            continue;
        if (auto hit = hitIn(window.id, screenPoint))
            return hit;
        // A modal window without a surface swallows the touch; other windows
        // without one are transparent to it.
        if (window.modal)
            return std::nullopt;
    }
    return std::nullopt;
}

QPointF surfacePoint(const SurfaceView &view, QPointF screenPoint)
{
    // A view without a window yields (0, 0) instead of calling fromGlobal.
    if (!view.window())
        return {};
    return view.fromGlobal(screenPoint);
}

const TouchRegion *firstTapRegionAt(const QList<TouchRegion> &regions, QPointF p)
{
    for (const TouchRegion &r : regions) {
        // Tap targets are the regions without a dragItem; firstWidgetRegionAt below takes the ones
        // with a dragItem.
        if (!r.dragItem && rectContains(r.frame, p))
            return &r;
    }
    return nullptr;
}

const TouchRegion *firstWidgetRegionAt(const QList<TouchRegion> &regions, QPointF p)
{
    for (const TouchRegion &r : regions) {
        if (r.dragItem && rectContains(r.frame, p))
            return &r;
    }
    return nullptr;
}

const TouchRegion *regionWithID(const QList<TouchRegion> &regions, const QString &id)
{
    for (const TouchRegion &r : regions) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

} // namespace tavlora
