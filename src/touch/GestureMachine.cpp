/*
 * Runs one touch at a time as a state machine. receiveSample maps a normalized sample onto the
 * touch screen, and receive sends began to touchDown and sends moved or ended onward only while
 * the active surface's window is still shown. touchDown hit-tests the registry and records the
 * gesture, the region under the finger, a possible title-bar window drag and a delayed long-press
 * task, then starts the scroller. Moves update distance, scrolling and feedback. The release swaps
 * dragged widgets, releases scroll momentum or acts on the outcome, while a watchdog re-armed on
 * each step and cancelGesture reset everything when touches stall or surfaces vanish.
 */
#include "touch/GestureMachine.h"

#include <cmath>

namespace tavlora {

TouchGesture::Outcome TouchGesture::outcome(qint64 nowMs) const
{
    using M = GestureMachine;
    const double dx = last.x() - start.x();
    const double dy = last.y() - start.y();
    const qint64 duration = nowMs - startedAtMs;
    // Pull-down is judged before horizontal swipes: it starts within 55 of the top, moves more
    // than 85 down with vertical movement dominating by 1.5, and takes under 2 s.
    if (start.y() < M::pullDownZone && dy > M::pullDownDistance && M::dominance * std::abs(dx) < dy
        && duration < M::gestureTimeLimitMs)
        return Outcome::edgeSwipe;
    // Flooring the duration at 1 ms keeps the speed test from comparing against zero time.
    const qint64 t = std::max(duration, M::minimumDurationMs);
    // |dx| / seconds ≥ speed, kept in whole milliseconds.
    const bool quick = std::abs(dx) * 1000.0 >= M::quickSwipeSpeed * double(t);
    // Example: dx = -50 after 100 ms is short of 85, but 50×1000 = 50000 ≥ 350×100 = 35000, so
    // with |dy| under 33.3 it is swipeLeft; after 200 ms it would need 70000 and fails.
    if (std::abs(dx) >= M::swipeDistance || (std::abs(dx) >= M::quickSwipeDistance && quick)) {
        if (M::dominance * std::abs(dy) < std::abs(dx) && t < M::gestureTimeLimitMs)
            return dx < 0 ? Outcome::swipeLeft : Outcome::swipeRight;
    }
    // A tap needs the finger never to have strayed past 18 and a release within 1.5 s; anything
    // else is noGesture.
    if (maxDistance <= M::highlightLimit && duration < M::tapDurationMs)
        return Outcome::tap;
    return Outcome::noGesture;
}

GestureMachine::GestureMachine(Clock &clock, Scheduler &scheduler, TouchSurfaceRegistry &registry,
                               TouchDesktop &desktop, GestureActions &actions, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_registry(registry)
    , m_desktop(desktop)
    , m_actions(actions)
    , m_scroller(scheduler)
{
    // Losing the registration under the finger ends the gesture at once instead of at the next
    // sample.
    connect(&registry, &TouchSurfaceRegistry::surfaceRemoved, this, [this](const QUuid &id) {
        if (m_activeSurface == id)
            cancelGesture();
    });
}

GestureMachine::~GestureMachine()
{
    // Both pending tasks capture this, so they are cancelled before the object goes.
    cancelWatchdog();
    cancelHold();
}

void GestureMachine::receiveSample(const TouchSample &sample)
{
    const auto screen = touchScreen(m_desktop.screens());
    if (!screen) {
        cancelGesture();
        return;
    }
    receive(sample.phase, touchScreenPoint(sample.normalized, screen->frame, screen->rotation));
}

void GestureMachine::receive(TouchSample::Phase phase, QPointF screenPoint)
{
    const qint64 now = m_clock.uptimeMs();
    if (phase == TouchSample::Phase::began) {
        touchDown(screenPoint, now);
        return;
    }
    std::optional<TouchSurfaceRegistration> surface;
    if (m_activeSurface)
        surface = m_registry.registration(*m_activeSurface);
    const auto window = surface && surface->viewAlive() ? surface->view->window() : std::nullopt;
    // A moved or ended with no live, shown surface or no gesture, such as one without a prior
    // began, resets everything and is ignored.
    if (!window || !m_desktop.windowShown(*window) || !m_gesture) {
        cancelGesture();
        return;
    }
    const QPointF p = surfacePoint(*surface->view, screenPoint);

    // A title-bar touch never taps or clicks; a window that went away ends
    // the window drag and the gesture goes on as any other.
    if (m_draggingWindow && m_desktop.windowOrigin(*m_draggingWindow)) {
        if (phase == TouchSample::Phase::moved) {
            // The window follows the finger by its offset from the drag start, added to the
            // window's origin at touch-down.
            m_desktop.moveWindow(*m_draggingWindow, m_windowDragOrigin + (screenPoint - m_windowDragStart));
            armWatchdog();
        } else {
            cancelGesture();
        }
        return;
    }
    if (phase == TouchSample::Phase::moved)
        touchMoved(*surface, p, screenPoint, now);
    else
        touchEnded(*surface, p, screenPoint, now);
}

void GestureMachine::touchDown(QPointF screenPoint, qint64 now)
{
    // A new touch always ends the previous one, including any momentum still running.
    cancelGesture();
    const auto hit = m_registry.surfaceAt(screenPoint, m_desktop.windowsFrontToBack());
    if (!hit)
        return;
    const QPointF p = hit->point;
    const TouchSurfaceRegistration &surface = hit->registration;
    m_activeSurface = hit->id;
    m_gesture = TouchGesture{p, now, p, 0};

    // Enabled or not: a disabled control still keeps the touch from
    // becoming a click or a widget drag.
    if (const TouchRegion *target = firstTapRegionAt(surface.regions, p))
        m_targetID = target->id;

    const auto window = surface.view->window();
    // Negative surface y is above the content; only non-dashboard surfaces whose window has a
    // known origin start a window drag.
    if (!surface.isDashboard && p.y() < 0 && window) {
        if (const auto origin = m_desktop.windowOrigin(*window)) {
            m_draggingWindow = window;
            m_windowDragOrigin = *origin;
            m_windowDragStart = screenPoint;
        }
    }

    // A long press arms only on a dashboard widget with no tap region under the finger.
    if (surface.isDashboard && !m_targetID) {
        if (const TouchRegion *widget = firstWidgetRegionAt(surface.regions, p)) {
            // The task clears its own id before running, so a later cancelHold doesn't cancel a
            // finished task.
            m_holdTask = m_scheduler.schedule(holdDelayMs, [this, id = hit->id, kind = *widget->dragItem] {
                m_holdTask = 0;
                holdFired(id, kind);
            });
        }
    }

    m_scroller.begin(m_desktop.scrollTargetsAt(*surface.view, screenPoint), now);
    showFeedback(p);
    armWatchdog();
}

void GestureMachine::holdFired(const QUuid &surface, const WidgetKind &widget)
{
    // The finger may have moved, lifted or started another touch meanwhile.
    if (m_activeSurface != surface || !m_gesture)
        return;
    // Re-checked against the clock: the hold must have lasted 550 ms with the finger staying
    // within 12 of its start.
    if (m_clock.uptimeMs() - m_gesture->startedAtMs < holdDelayMs || m_gesture->maxDistance >= holdTolerance)
        return;
    setDraggingWidget(widget);
    // Once a widget is being dragged, the touch can no longer tap a region or scroll.
    m_targetID.reset();
    m_scroller.clearTargets();
    showFeedback(m_gesture->last);
}

void GestureMachine::touchMoved(const TouchSurfaceRegistration &surface, QPointF p, QPointF screenPoint, qint64 now)
{
    TouchGesture &g = *m_gesture;
    const double dx = p.x() - g.start.x();
    const double dy = p.y() - g.start.y();
    // maxDistance never shrinks: going 20 away and back keeps 20, which still rules out a tap and
    // a hold.
    const double distance = std::max(std::hypot(dx, dy), g.maxDistance);
    const double previous = g.maxDistance;
    // Taken before last is overwritten, so it is the step since the previous sample.
    const double deltaY = p.y() - g.last.y();
    g.last = p;
    g.maxDistance = distance;

    if (m_draggingWidget) {
        showFeedback(p);
        armWatchdog();
        return;
    }
    if (distance >= holdTolerance)
        cancelHold();
    // The dots flash once per gesture, at the first sample whose distance crosses 30 while
    // horizontal movement dominates.
    if (surface.isDashboard && previous < pageDotThreshold && pageDotThreshold <= distance
        && dominance * std::abs(dy) < std::abs(dx))
        bumpPageIndicator();
    m_scroller.step(distance, dx, dy, deltaY, screenPoint, now);
    m_scroller.markMove(now);
    showFeedback(p);
    armWatchdog();
}

void GestureMachine::touchEnded(const TouchSurfaceRegistration &surface, QPointF p, QPointF screenPoint, qint64 now)
{
    // The release point is folded into a copy first, so the outcome sees the final position and
    // distance.
    TouchGesture g = *m_gesture;
    g.maxDistance = std::max(std::hypot(p.x() - g.start.x(), p.y() - g.start.y()), g.maxDistance);
    g.last = p;
    m_gesture = g;
    cancelHold();

    if (m_draggingWidget) {
        const WidgetKind dragged = *m_draggingWidget;
        const TouchRegion *target = firstWidgetRegionAt(surface.regions, p);
        // Dropping on a different widget swaps the two; dropping on itself or empty space changes
        // nothing.
        if (target && *target->dragItem != dragged) {
            const WidgetKind other = *target->dragItem;
            m_actions.swapWidgets(dragged, other);
            m_actions.log(QStringLiteral("Swapped ") + dragged.rawValue + QStringLiteral(" and ") + other.rawValue);
        }
        cancelGesture();
        return;
    }

    cancelWatchdog();
    const auto outcome = g.outcome(now);
    // A gesture that scrolled goes into momentum instead of tapping or swiping.
    if (m_scroller.didScroll())
        m_scroller.release(now);
    else
        act(outcome, surface, p, screenPoint);

    // Not cancelGesture(): momentum keeps running after the release.
    m_activeSurface.reset();
    m_gesture.reset();
    m_targetID.reset();
    m_scroller.clearTargets();
    setFeedback(std::nullopt);
}

void GestureMachine::act(TouchGesture::Outcome outcome, const TouchSurfaceRegistration &surface, QPointF p,
                         QPointF screenPoint)
{
    using Outcome = TouchGesture::Outcome;
    switch (outcome) {
    case Outcome::swipeLeft:
    case Outcome::swipeRight:
        // Swipes act only on the dashboard; elsewhere they are ignored.
        if (surface.isDashboard)
            changePage(outcome);
        return;
    case Outcome::edgeSwipe:
        if (surface.isDashboard) {
            m_actions.openSettings();
            m_actions.log(QStringLiteral("Opened settings with edge swipe"));
        }
        return;
    case Outcome::tap:
        // A tap that began on a region acts on that region; otherwise a click is posted to the
        // window at the screen point.
        if (m_targetID) {
            // A tap released outside its region, on a disabled one or on one
            // that went away does nothing, and posts no click either.
            const TouchRegion *region = regionWithID(surface.regions, *m_targetID);
            if (region && region->enabled && rectContains(region->frame, p)) {
                const auto action = region->action;
                const QString id = region->id;
                if (action)
                    action();
                m_actions.log(QStringLiteral("Activated ") + id);
            }
        } else if (const auto window = surface.view->window()) {
            m_desktop.postClick(*window, screenPoint);
        }
        return;
    case Outcome::noGesture:
        return;
    }
}

void GestureMachine::changePage(TouchGesture::Outcome outcome)
{
    bumpPageIndicator();
    const QList<Board> pages = m_actions.pages();
    if (pages.isEmpty())
        return;
    // An unknown current board counts as page 0. Example with three pages at index 2: swipeLeft
    // asks for 3, clamped to 2, so the same page is shown again.
    const qsizetype current = std::max<qsizetype>(pages.indexOf(m_actions.currentBoard()), 0);
    const qsizetype next = outcome == TouchGesture::Outcome::swipeLeft ? current + 1 : current - 1;
    const Board board = pages.at(std::clamp<qsizetype>(next, 0, pages.size() - 1));
    // Also at the first or last page: the dots still flash.
    m_actions.showBoard(board);
    m_actions.log(QStringLiteral("Swiped to ") + rawValue(board));
}

void GestureMachine::cancelGesture()
{
    cancelWatchdog();
    m_scroller.stopMomentum();
    cancelHold();
    setDraggingWidget(std::nullopt);
    m_draggingWindow.reset();
    m_activeSurface.reset();
    m_gesture.reset();
    m_targetID.reset();
    setFeedback(std::nullopt);
    m_scroller.clearTargets();
}

void GestureMachine::showFeedback(QPointF p)
{
    if (!m_activeSurface)
        return;
    const auto surface = m_registry.registration(*m_activeSurface);
    if (!surface)
        return;
    const QList<TouchRegion> &regions = surface->regions;
    TouchFeedback feedback{*m_activeSurface, p, {}, {}, {}};
    if (!m_draggingWidget) {
        // The target region is highlighted only while the finger has stayed within 18 and is
        // inside an enabled region.
        const bool still = !m_gesture || m_gesture->maxDistance < highlightLimit;
        if (m_targetID && still) {
            for (const TouchRegion &r : regions) {
                if (r.id == *m_targetID && r.enabled && rectContains(r.frame, p)) {
                    feedback.frame = r.frame;
                    break;
                }
            }
        }
        setFeedback(feedback);
        return;
    }
    const WidgetKind &dragged = *m_draggingWidget;
    // While dragging, dropFrame is the first other widget under the finger and frame is the
    // dragged widget's own region.
    for (const TouchRegion &r : regions) {
        if (r.dragItem && *r.dragItem != dragged && rectContains(r.frame, p)) {
            feedback.dropFrame = r.frame;
            break;
        }
    }
    for (const TouchRegion &r : regions) {
        if (r.dragItem == dragged) {
            feedback.frame = r.frame;
            break;
        }
    }
    feedback.dragLabel = dragLabel(dragged);
    setFeedback(feedback);
}

QString GestureMachine::dragLabel(const WidgetKind &widget) const
{
    // Example without a package name: "clock@2" gives "clock", "@clock" gives "clock", and "@"
    // stays "@".
    if (const auto name = m_actions.widgetName(widget))
        return *name;
    const QString &raw = widget.rawValue;
    const qsizetype at = raw.indexOf(QLatin1Char('@'));
    if (at < 0)
        return raw;
    if (at > 0)
        return raw.left(at);
    const QString rest = raw.mid(at + 1);
    return rest.isEmpty() ? raw : rest;
}

void GestureMachine::setFeedback(std::optional<TouchFeedback> feedback)
{
    // Signals fire only on a real change, so identical feedback emits nothing.
    if (m_feedback == feedback)
        return;
    m_feedback = std::move(feedback);
    Q_EMIT feedbackChanged();
}

void GestureMachine::setDraggingWidget(std::optional<WidgetKind> widget)
{
    if (m_draggingWidget == widget)
        return;
    m_draggingWidget = std::move(widget);
    Q_EMIT draggingWidgetChanged();
}

void GestureMachine::bumpPageIndicator()
{
    ++m_pageIndicatorRevision;
    Q_EMIT pageIndicatorRevisionChanged();
}

void GestureMachine::armWatchdog()
{
    cancelWatchdog();
    // Five seconds without a sample cancel the gesture, covering an ended phase that never
    // arrives.
    m_watchdogTask = m_scheduler.schedule(watchdogMs, [this] {
        m_watchdogTask = 0;
        cancelGesture();
    });
}

void GestureMachine::cancelWatchdog()
{
    // Id 0 means no task is pending.
    if (m_watchdogTask) {
        m_scheduler.cancel(m_watchdogTask);
        m_watchdogTask = 0;
    }
}

void GestureMachine::cancelHold()
{
    if (m_holdTask) {
        m_scheduler.cancel(m_holdTask);
        m_holdTask = 0;
    }
}

} // namespace tavlora
