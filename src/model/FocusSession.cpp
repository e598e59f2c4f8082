/*
 * A focus countdown kept as a duration, the seconds remaining, a completed flag and an end time
 * that is set only while it runs. toggle starts or pauses it, tick notices when the end time has
 * passed, and secondsLeft reads either the end time or the stored remainder. JSON stores the end
 * time as seconds from the reference epoch.
 */
#include "model/FocusSession.h"

#include "model/JsonDecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlora {

namespace {

constexpr qint64 referenceEpochMs = 978307200000;   // 2001-01-01T00:00:00Z

// Converts a double to a whole number without overflow: NaN gives 0,
// magnitudes beyond the range are clamped to it.
qint64 clampedInteger(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double limit = 9.0e18;   // below 2^63, so the cast is defined
    return qint64(std::clamp(v, -limit, limit));
}

} // namespace

double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Keep far-off dates within what QDateTime holds (about ±292 million years).
    constexpr double limitMs = 9.0e15;
    // NaN maps to the reference epoch itself.
    if (std::isnan(seconds))
        seconds = 0;
    const double ms = std::clamp(seconds * 1000.0, -limitMs, limitMs);
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(ms)), Qt::UTC);
}

FocusSession FocusSession::stopped(double minutes)
{
    FocusSession s;
    // Durations under a minute are raised to one: 0.5 minutes gives 60 seconds.
    s.duration = std::max(minutes, 1.0) * 60.0;
    s.remaining = s.duration;
    return s;
}

qint64 FocusSession::secondsLeft(const QDateTime &date) const
{
    // Running sessions count down to endsAt and paused ones use remaining; the clamp keeps it
    // within 0…duration, and ceil turns 2.1 seconds left into 3.
    double t = endsAt ? double(date.msecsTo(*endsAt)) / 1000.0 : remaining;
    t = std::min(t, duration);
    t = std::max(t, 0.0);
    return clampedInteger(std::ceil(t));
}

qint64 FocusSession::wholeMinutes() const
{
    return clampedInteger(std::trunc(duration / 60.0));
}

void FocusSession::pause(const QDateTime &date)
{
    if (!endsAt)
        return;
    const qint64 s = secondsLeft(date);
    // The paused remainder is whole seconds, so resuming drops any fraction.
    remaining = double(s);
    endsAt.reset();
    if (s == 0)
        completed = true;
}

void FocusSession::toggle(const QDateTime &date)
{
    if (isRunning()) {
        pause(date);
        return;
    }
    // A finished or used-up session restarts from its full duration rather than from zero.
    if (completed || remaining <= 0) {
        remaining = duration;
        completed = false;
    }
    endsAt = date.addMSecs(clampedInteger(std::round(remaining * 1000.0)));
}

bool FocusSession::tick(const QDateTime &date)
{
    if (!endsAt || date < *endsAt)
        return false;
    // Clearing endsAt makes later ticks return false, so completion is reported once.
    remaining = 0;
    endsAt.reset();
    completed = true;
    return true;
}

QJsonObject FocusSession::toJson() const
{
    QJsonObject o{{QStringLiteral("duration"), duration},
                  {QStringLiteral("remaining"), remaining},
                  {QStringLiteral("completed"), completed}};
    if (endsAt)
        o.insert(QStringLiteral("endsAt"), referenceSeconds(*endsAt));
    return o;
}

FocusSession FocusSession::fromJson(const QJsonValue &value)
{
    const QJsonObject o = json::object(value, QStringLiteral("focus session"));
    FocusSession s;
    s.duration = json::number(json::required(o, QStringLiteral("duration")), QStringLiteral("duration"));
    s.remaining = json::number(json::required(o, QStringLiteral("remaining")), QStringLiteral("remaining"));
    s.completed = json::boolean(json::required(o, QStringLiteral("completed")), QStringLiteral("completed"));
    // Without endsAt the session loads as paused.
    if (const auto ends = json::optional(o, QStringLiteral("endsAt")))
        s.endsAt = dateFromReferenceSeconds(json::number(*ends, QStringLiteral("endsAt")));
    return s;
}

} // namespace tavlora
