/*
 * Checks the focus countdown on a fixed clock t0. It covers the default and stopped(minutes)
 * lengths, the seconds left being rounded up and capped at the duration, and huge or non-finite
 * stored values that must not overflow. It also covers the start and pause toggle, completion
 * through tick or pause, and the JSON form as read through decodeJson.
 */
#include "model/FocusSession.h"
#include "model/JsonDecode.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace tavlora;

namespace {

// A fixed instant keeps every end time and expected number exact.
const QDateTime t0(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Only endsAt is set, so duration and remaining keep their defaults of 1500, and a negative offset
// gives an end that has already passed.
FocusSession running(double secondsAhead)
{
    FocusSession s;
    // The offset is converted to milliseconds so fractions survive: 10.2 seconds becomes 10200 ms.
    s.endsAt = t0.addMSecs(qint64(secondsAhead * 1000));
    return s;
}

QJsonValue parse(const char *text)
{
    // Text that does not parse yields an empty object.
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(FocusSession, NewCountdownIsStoppedAt1500)
{
    const FocusSession s;
    EXPECT_EQ(s.duration, 1500);
    EXPECT_EQ(s.remaining, 1500);
    EXPECT_FALSE(s.isRunning());
    EXPECT_FALSE(s.completed);
    // stopped takes minutes: 30 gives 1800 seconds, and 0 is raised to one minute, so the duration
    // is 60.
    EXPECT_EQ(FocusSession::stopped(0).duration, 60);
    EXPECT_EQ(FocusSession::stopped(30).remaining, 1800);
}

TEST(FocusSession, SecondsLeft)
{
    // With 10.2 seconds left the result rounds up to 11.
    EXPECT_EQ(running(10.2).secondsLeft(t0), 11);
    EXPECT_EQ(running(3).secondsLeft(t0), 3);
    EXPECT_EQ(running(-5).secondsLeft(t0), 0);
    EXPECT_EQ(running(4000).secondsLeft(t0), 1500);   // never above the duration
    FocusSession stopped;
    stopped.remaining = 2000;
    // A stopped session's remaining time is capped at the duration as well, so 2000 is reported as
    // 1500.
    EXPECT_EQ(stopped.secondsLeft(t0), 1500);
}

TEST(FocusSession, HugeOrNonFiniteValuesNeverOverflow)
{
    FocusSession s;
    s.duration = 1e300;
    s.remaining = 1e300;
    // Values far past the qint64 range are expected to come back as very large positive numbers,
    // not wrapped negative ones.
    EXPECT_GT(s.secondsLeft(t0), qint64(1) << 62);
    EXPECT_GT(s.wholeMinutes(), qint64(1) << 62);
    s.duration = std::numeric_limits<double>::infinity();
    s.remaining = std::numeric_limits<double>::quiet_NaN();
    EXPECT_GE(s.secondsLeft(t0), 0);
    s.remaining = -1e300;
    EXPECT_EQ(s.secondsLeft(t0), 0);
    // The minutes are multiplied as a double, so the int maximum times 60 does not overflow.
    EXPECT_EQ(FocusSession::stopped(double(std::numeric_limits<int>::max())).duration,
              double(std::numeric_limits<int>::max()) * 60);

    // An end time a very long way off, as a file might hold it.
    const auto far = decodeJson<FocusSession>(parse(R"({"duration":1e300,"remaining":1,"completed":false,"endsAt":1e300})"));
    ASSERT_TRUE(far);
    EXPECT_GT(far->secondsLeft(t0), 0);
}

TEST(FocusSession, ToggleStartsPausesAndRestartsACompletedCountdown)
{
    FocusSession s;
    s.remaining = 90;
    s.toggle(t0);
    EXPECT_EQ(s.endsAt, t0.addSecs(90));
    // Pausing 30.5 seconds in leaves 59.5 seconds, which is counted up to 60.
    s.toggle(t0.addMSecs(30'500));
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.remaining, 60);   // whole seconds, counted up

    s.remaining = 0;
    s.completed = true;
    // A completed countdown restarts from its duration rather than from the 0 that remains.
    s.toggle(t0);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.endsAt, t0.addSecs(1500));   // starts over from the full length

    // A huge stored length still gives an end time, without overflow.
    FocusSession huge;
    huge.duration = huge.remaining = 1e300;
    huge.toggle(t0);
    ASSERT_TRUE(huge.endsAt);
    EXPECT_GT(*huge.endsAt, t0);
}

TEST(FocusSession, PauseKeepsWholeSecondsAndCompletesAtZero)
{
    FocusSession s = running(0.4);
    s.pause(t0);
    EXPECT_EQ(s.remaining, 1);
    EXPECT_FALSE(s.isRunning());
    EXPECT_FALSE(s.completed);

    FocusSession passed = running(-1);
    passed.pause(t0);
    EXPECT_EQ(passed.remaining, 0);
    EXPECT_TRUE(passed.completed);

    FocusSession stopped;
    stopped.remaining = 700;
    stopped.pause(t0);
    // Pausing a stopped session leaves it equal to one that was never paused.
    EXPECT_EQ(stopped, [] { FocusSession f; f.remaining = 700; return f; }());
}

TEST(FocusSession, TickCompletesOnlyARunningCountdownAtItsEnd)
{
    FocusSession s = running(5);
    // One millisecond before the end the session is still running; tick returns true only on the
    // call that completes it.
    EXPECT_FALSE(s.tick(t0.addMSecs(4999)));
    EXPECT_TRUE(s.isRunning());
    EXPECT_TRUE(s.tick(t0.addSecs(5)));
    EXPECT_EQ(s.remaining, 0);
    EXPECT_TRUE(s.completed);
    EXPECT_FALSE(s.isRunning());

    FocusSession stopped;
    EXPECT_FALSE(stopped.tick(t0));
    EXPECT_EQ(stopped, FocusSession());
}

TEST(FocusSession, JsonForm)
{
    FocusSession s = running(90.5);
    const QJsonObject o = s.toJson();
    EXPECT_EQ(o.keys(), QStringList({"completed", "duration", "endsAt", "remaining"}));
    // Seconds since 2001-01-01 UTC.
    EXPECT_DOUBLE_EQ(o.value("endsAt").toDouble(), double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(t0)) + 90.5);
    EXPECT_EQ(FocusSession::fromJson(o), s);
    EXPECT_FALSE(FocusSession().toJson().contains("endsAt"));

    const auto stopped = decodeJson<FocusSession>(parse(R"({"duration":600,"remaining":120,"completed":false})"));
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->isRunning());
    EXPECT_EQ(stopped->remaining, 120);
    EXPECT_TRUE(decodeJson<FocusSession>(parse(R"({"duration":600,"remaining":120,"completed":true,"endsAt":null})")));
    // A missing "completed" key makes the whole object fail to decode.
    EXPECT_FALSE(decodeJson<FocusSession>(parse(R"({"duration":600,"remaining":120})")));
    // Numbers given as JSON strings are rejected.
    EXPECT_FALSE(decodeJson<FocusSession>(parse(R"({"duration":"600","remaining":120,"completed":false})")));
}
