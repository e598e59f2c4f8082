#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace tavlora {

// A focus countdown: the main timer and every per-widget copy.
// Stopped: no end, not completed. Running: an end is set. Completed: no end,
// completed, nothing remaining.
struct FocusSession {
    double duration = 1500;    // seconds of a full countdown
    double remaining = 1500;   // seconds left while stopped
    std::optional<QDateTime> endsAt;
    bool completed = false;

    // A stopped countdown of the given length; computed in double, so any
    // minute count from a file is safe.
    static FocusSession stopped(double minutes);

    // Whole seconds left at a moment, rounded up and kept within 0...duration.
    qint64 secondsLeft(const QDateTime &date) const;
    bool isRunning() const { return endsAt.has_value(); }
    // The duration in whole minutes, truncated toward zero.
    qint64 wholeMinutes() const;
    void pause(const QDateTime &date);
    // Pauses a running countdown, else starts it; a completed or empty one
    // starts over from its full length.
    void toggle(const QDateTime &date);
    // Completes a running countdown whose end has come; true when it did.
    bool tick(const QDateTime &date);

    QJsonObject toJson() const;
    static FocusSession fromJson(const QJsonValue &value);   // throws JsonDecodeError

    bool operator==(const FocusSession &) const = default;
};

// Stored dates are seconds since 2001-01-01 00:00:00 UTC, with a fraction.
double referenceSeconds(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace tavlora
