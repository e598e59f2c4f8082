/*
 * Turns vertical finger drags into scrolling. Web widgets get a page script. Native scroll areas
 * are moved directly and keep a smoothed velocity, which release turns into decaying momentum
 * ticks on the Scheduler. begin resets the targets and velocity at touch-down, step handles each
 * move, markMove records the time that the next step's interval and release measure from, and
 * release ends the gesture. Only one momentum task exists at a time: starting one cancels the
 * previous, and the destructor cancels any that is left.
 */
#include "touch/TouchScroller.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tavlora {

QString exactNumberLiteral(double value)
{
    // A script must stay valid even for a value that is not finite.
    if (!std::isfinite(value))
        return QStringLiteral("0.0");
    // Shortest digits that read back to the same double. An integral result such as "12" gets ".0"
    // appended below, so the script reads 12.0, while "1e+20" is left as it is.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString webScrollScript(double x, double y, double deltaY)
{
    return QStringLiteral("Vorn._scroll(") + exactNumberLiteral(x) + QLatin1Char(',') + exactNumberLiteral(y)
        + QLatin1Char(',') + exactNumberLiteral(deltaY) + QLatin1Char(')');
}

QString webScrollScript(QPointF viewPoint, double deltaY, double zoom)
{
    // A zoom that is not finite or not above zero falls back to 1. With zoom 2, the view point
    // (100, 40) becomes CSS (50, 20) and a delta of 10 becomes 5.
    const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
    return webScrollScript(viewPoint.x() / z, viewPoint.y() / z, deltaY / z);
}

double scrolledOffset(const ScrollGeometry &g, double delta)
{
    // In a flipped document the offset grows towards the end, so delta applies as it is; otherwise
    // it is negated.
    const double step = g.documentFlipped ? delta : -delta;
    const double upper = g.documentMaxY - g.clipHeight;
    // min is applied before max, so when the document is shorter than its clip, documentMinY wins.
    // For example, min 0, max 300 and clip 500 give upper -200, and the result is 0.
    return std::max(std::min(g.offset + step, upper), g.documentMinY);
}

void scrollBy(NativeScrollTarget &target, double delta)
{
    if (!target.hasDocument())
        return;
    target.scrollTo(scrolledOffset(target.geometry(), delta));
}

TouchScroller::TouchScroller(Scheduler &scheduler)
    : m_scheduler(scheduler)
{
}

TouchScroller::~TouchScroller()
{
    stopMomentum();
}

void TouchScroller::begin(ScrollTargets targets, qint64 nowMs)
{
    m_targets = std::move(targets);
    m_previousMoveMs = nowMs;
    m_velocity = 0;
    m_didScroll = false;
}

void TouchScroller::clearTargets()
{
    m_targets = {};
}

void TouchScroller::step(double distance, double dx, double dy, double deltaY, QPointF screenPoint, qint64 nowMs)
{
    // Judged on the whole drag so far: a drag that turns sideways stops
    // scrolling for those moves.
    const bool vertical = distance > scrollThreshold && std::abs(dy) > verticalDominance * std::abs(dx);
    if (!vertical)
        return;
    if (m_targets.web && m_targets.web->alive()) {
        // A web view that left its window cannot be told where to scroll.
        if (const auto p = m_targets.web->fromGlobal(screenPoint)) {
            // deltaY is negated so that a finger moving up (negative deltaY) scrolls towards the
            // page's end.
            m_targets.web->runScript(webScrollScript(*p, -deltaY, m_targets.web->zoomFactor()));
            m_didScroll = true;
        }
        // The web target takes precedence; returning here keeps a native area behind it from
        // scrolling as well.
        return;
    }
    if (m_targets.native && m_targets.native->alive()) {
        // The interval is floored at 8 ms, so moves arriving in a burst do not produce a huge
        // velocity.
        const qint64 dtMs = std::max(nowMs - m_previousMoveMs, smallestStepMs);
        scrollBy(*m_targets.native, -deltaY);
        // Smoothing example: deltaY -10 over 16 ms is 625 pt/s; starting from 0, the velocity
        // becomes 437.5.
        m_velocity = 0.3 * m_velocity + 0.7 * (-deltaY * 1000.0 / double(dtMs));
        m_didScroll = true;
    }
}

void TouchScroller::release(qint64 nowMs)
{
    // Momentum needs the last recorded move to be under 150 ms old, so a finger that rests before
    // lifting does not fling.
    if (m_didScroll && m_targets.native && m_targets.native->alive()
        && nowMs - m_previousMoveMs < momentumWindowMs)
        startMomentum(m_targets.native, m_velocity);
}

void TouchScroller::startMomentum(std::shared_ptr<NativeScrollTarget> target, double velocity)
{
    stopMomentum();
    // The velocity is limited to ±2500 pt/s.
    const double v = std::clamp(velocity, -momentumLimit, momentumLimit);
    m_momentumTask = m_scheduler.schedule(momentumTickMs, [this, target = std::move(target), v] {
        momentumTick(target, v);
    });
}

void TouchScroller::momentumTick(std::shared_ptr<NativeScrollTarget> target, double velocity)
{
    // This tick's task has already fired, so the id is cleared first; momentumRunning then turns
    // false when the chain ends.
    m_momentumTask = 0;
    // The chain ends at 8 pt/s or below. Each tick scrolls velocity/60, for example 2500 gives
    // about 41.7 pt, and the next tick runs at 92 % of that velocity.
    if (!target->alive() || std::abs(velocity) <= momentumStop)
        return;
    scrollBy(*target, velocity / ticksPerSecond);
    const double next = velocity * momentumDecay;
    m_momentumTask = m_scheduler.schedule(momentumTickMs, [this, target = std::move(target), next] {
        momentumTick(target, next);
    });
}

void TouchScroller::stopMomentum()
{
    if (m_momentumTask) {
        m_scheduler.cancel(m_momentumTask);
        m_momentumTask = 0;
    }
}

} // namespace tavlora
