#pragma once

#include "platform/Clock.h"
#include "touch/TouchDesktop.h"

#include <QPointF>
#include <QString>

#include <memory>

namespace tavlora {

// The page function call that scrolls a web widget at a point (web view
// coordinates, top-left origin) by deltaY points.
QString webScrollScript(double x, double y, double deltaY);
// The same for a page zoomed by `zoom`: the page reads its own CSS pixels.
QString webScrollScript(QPointF viewPoint, double deltaY, double zoom);

// A number written so that it reads back to the same double ("12.0", "-3.5").
QString exactNumberLiteral(double value);

// The new offset after scrolling by delta (positive moves towards the
// document's end), clamped to the document; a document shorter than its
// clip stays at its start.
double scrolledOffset(const ScrollGeometry &geometry, double delta);

// Moves a native scroll target by delta, clamped; nothing without a document.
void scrollBy(NativeScrollTarget &target, double delta);

// Scrolling under a finger: the targets found at touch-down, the smoothed
// velocity of native scrolls and momentum after a fling. Times are uptime
// milliseconds.
class TouchScroller {
public:
    static constexpr double scrollThreshold = 12;          // pt of maxDistance
    static constexpr double verticalDominance = 1.2;
    static constexpr qint64 smallestStepMs = 8;
    static constexpr qint64 momentumWindowMs = 150;
    static constexpr double momentumLimit = 2500;          // pt/s
    static constexpr qint64 momentumTickMs = 16;           // ≈ 1/60 s
    static constexpr double ticksPerSecond = 60;
    static constexpr double momentumDecay = 0.92;
    static constexpr double momentumStop = 8;              // pt/s

    explicit TouchScroller(Scheduler &scheduler);
    ~TouchScroller();
    TouchScroller(const TouchScroller &) = delete;
    TouchScroller &operator=(const TouchScroller &) = delete;

    // Touch-down: new targets, no velocity, not scrolled.
    void begin(ScrollTargets targets, qint64 nowMs);
    void clearTargets();
    // One move of the gesture: distance is its maxDistance, dx/dy the drag
    // from the touch-down, deltaY the vertical movement since the previous
    // move (y downwards).
    void step(double distance, double dx, double dy, double deltaY, QPointF screenPoint, qint64 nowMs);
    void markMove(qint64 nowMs) { m_previousMoveMs = nowMs; }
    // Release: momentum when a native scroll was still moving.
    void release(qint64 nowMs);

    void startMomentum(std::shared_ptr<NativeScrollTarget> target, double velocity);
    void stopMomentum();

    bool didScroll() const { return m_didScroll; }
    double velocity() const { return m_velocity; }
    bool momentumRunning() const { return m_momentumTask != 0; }

private:
    void momentumTick(std::shared_ptr<NativeScrollTarget> target, double velocity);

    Scheduler &m_scheduler;
    ScrollTargets m_targets;
    qint64 m_previousMoveMs = 0;
    double m_velocity = 0;
    bool m_didScroll = false;
    Scheduler::TaskId m_momentumTask = 0;
};

} // namespace tavlora
