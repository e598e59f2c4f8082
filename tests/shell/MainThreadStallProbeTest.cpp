/*
 * Runs MainThreadStallProbe on a clock that the test moves by hand, so every measured length is
 * exact. Each event is measured from eventBegins to eventEnds. The probe keeps the longest events,
 * each with a text built from the event type, the receiver's class and object name, and its
 * parent's class. Events nested inside another count toward the outermost one, and loopWaits
 * leaves a nested loop's wait out of the measurement. Events that begin in the warm-up or after
 * stop are ignored. writeReport puts the totals, a histogram in buckets and the events of 1 ms or
 * more, grouped by their text, into a JSON file.
 */
#include "shell/MainThreadStallProbe.h"

#include "support/TempDir.h"

#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Nanoseconds in one millisecond; the probe's clock and all the lengths here count nanoseconds.
constexpr qint64 ms = 1'000'000;

// A probe on a clock the test moves; dispatch() wraps one event of the given
// length, as the application does.
struct ProbeFixture {
    qint64 now = 0;
    // The lambda reads now through this, so each step of the test's clock is what the probe sees.
    // The now member is declared first, so it is initialized before the probe.
    MainThreadStallProbe probe{[this] { return now; }};

    void dispatch(const QObject *receiver, QEvent::Type type, qint64 lengthNs)
    {
        QEvent event(type);
        probe.eventBegins(receiver, &event);
        // The clock moves only between begin and end, so the measured length is exactly lengthNs.
        now += lengthNs;
        probe.eventEnds();
    }
};

TEST(MainThreadStallProbe, KeepsTheLongestEventsWithWhatWasHandled)
{
    ProbeFixture f;
    QObject parent;
    QTimer timer(&parent);
    timer.setObjectName(QStringLiteral("refresh"));
    QObject plain;
    // 0.3 ms, the shortest of the three events.
    f.dispatch(&plain, QEvent::MetaCall, 300'000);
    f.now += 50 * ms;   // idle
    f.dispatch(&timer, QEvent::Timer, 7 * ms);
    f.dispatch(&plain, QEvent::MetaCall, 2 * ms);

    EXPECT_EQ(f.probe.measuredEvents(), 3);
    EXPECT_EQ(f.probe.longestNs(), 7 * ms);
    const QList<MainThreadStallProbe::Stall> longest = f.probe.longest();
    ASSERT_EQ(longest.size(), 3);
    // The text gives the event type, the receiver's class and quoted object name, then "in" and
    // the class of its parent. The plain receiver has no name and no parent, so its text shows
    // neither.
    EXPECT_EQ(longest[0].what, "Timer to QTimer \"refresh\" in QObject");
    // atNs is when the event began: 0.3 ms for the first event plus 50 ms idle.
    EXPECT_EQ(longest[0].atNs, 50 * ms + 300'000);
    EXPECT_EQ(longest[1].what, "MetaCall to QObject");
    EXPECT_EQ(longest[1].durationNs, 2 * ms);
    EXPECT_EQ(longest[2].durationNs, 300'000);
}

// The scheduler names its timers after their task's type: shown as in code.
TEST(MainThreadStallProbe, ShowsATaskTypeNameAsWrittenInCode)
{
    ProbeFixture f;
    QTimer timer;
    // typeid(...).name() is implementation-defined (a mangled name on GCC and Clang); the expected
    // text on the next lines is the readable form.
    timer.setObjectName(QString::fromLatin1(typeid(MainThreadStallProbe).name()));
    QTimer named;
    named.setObjectName(QStringLiteral("Notes"));
    f.dispatch(&timer, QEvent::Timer, 2 * ms);
    f.dispatch(&named, QEvent::Timer, ms);
    ASSERT_EQ(f.probe.longest().size(), 2);
    EXPECT_EQ(f.probe.longest()[0].what, "Timer to QTimer \"tavlora::MainThreadStallProbe\"");
    // This timer has no parent, so the text ends without an "in" part.
    EXPECT_EQ(f.probe.longest()[1].what, "Timer to QTimer \"Notes\"");
}

// An event sent while another is handled is part of the outer one's stall.
TEST(MainThreadStallProbe, NestedEventsBelongToTheOutermost)
{
    ProbeFixture f;
    QObject outer;
    QObject inner;
    QEvent event(QEvent::MetaCall);
    // The outer event runs 1 ms, then the inner 3 ms, then 1 ms more. The result is one measured
    // event of 5 ms; the inner event is not counted separately.
    f.probe.eventBegins(&outer, &event);
    f.now += ms;
    f.dispatch(&inner, QEvent::Timer, 3 * ms);
    f.now += ms;
    f.probe.eventEnds();

    EXPECT_EQ(f.probe.measuredEvents(), 1);
    EXPECT_EQ(f.probe.longestNs(), 5 * ms);
}

// A nested event loop (a modal dialog) waits inside an event: the wait is
// idle time, not a stall; the work before it and after it are measured.
TEST(MainThreadStallProbe, ANestedLoopsWaitIsNoStall)
{
    ProbeFixture f;
    QObject outer;
    QObject inner;
    QEvent event(QEvent::MetaCall);
    f.probe.eventBegins(&outer, &event);
    f.now += 2 * ms;
    // The 2 ms before this call form the first measured piece. The 5000 ms wait that follows is
    // left out.
    f.probe.loopWaits();
    f.now += 5000 * ms;   // the user looks at the dialog
    f.dispatch(&inner, QEvent::MouseButtonPress, 500'000);
    f.now += ms;
    f.probe.eventEnds();

    EXPECT_EQ(f.probe.longestNs(), 2 * ms);
    EXPECT_EQ(f.probe.measuredEvents(), 2);
    // The 0.5 ms inner event plus the 1 ms after it form the second piece: 1.5 ms.
    EXPECT_EQ(f.probe.longest()[1].durationNs, 1'500'000);
}

TEST(MainThreadStallProbe, IgnoresTheWarmUpAndEverythingAfterStop)
{
    qint64 now = 0;
    // The second argument is a 10 ms warm-up. The first event begins at 0, inside it, so its 20 ms
    // is not counted. The second event begins at 20 ms and is counted.
    MainThreadStallProbe probe([&now] { return now; }, 10 * ms);
    QObject receiver;
    QEvent event(QEvent::Timer);
    for (qint64 length : {20 * ms, 3 * ms}) {   // the first begins in the warm-up
        probe.eventBegins(&receiver, &event);
        now += length;
        probe.eventEnds();
    }
    // After stop, even the 90 ms event is not counted.
    probe.stop();
    probe.eventBegins(&receiver, &event);
    now += 90 * ms;
    probe.eventEnds();

    EXPECT_EQ(probe.measuredEvents(), 1);
    EXPECT_EQ(probe.longestNs(), 3 * ms);
}

TEST(MainThreadStallProbe, KeepsOnlyTheLongestStalls)
{
    ProbeFixture f;
    QObject receiver;
    // Durations go up by 0.1 ms, from 0.1 ms to (keptStalls + 10) × 0.1 ms. The ten shortest are
    // dropped, so the shortest one kept is 1.1 ms. The list is ordered longest first.
    for (int i = 1; i <= MainThreadStallProbe::keptStalls + 10; ++i)
        f.dispatch(&receiver, QEvent::Timer, i * 100'000);
    const QList<MainThreadStallProbe::Stall> longest = f.probe.longest();
    ASSERT_EQ(longest.size(), MainThreadStallProbe::keptStalls);
    EXPECT_EQ(longest.first().durationNs, (MainThreadStallProbe::keptStalls + 10) * 100'000);
    EXPECT_EQ(longest.last().durationNs, 11 * 100'000);
}

TEST(MainThreadStallProbe, ReportsTheDistributionAndTheStallsOverOneMillisecond)
{
    ProbeFixture f;
    QObject receiver;
    QObject other;
    // Lengths in microseconds, on both sides of the buckets' bounds.
    for (qint64 us : {50, 99, 100, 999, 1000, 1500, 130000})
        f.dispatch(&receiver, QEvent::Timer, us * 1000);
    // Bucket by bucket: 50 and 99 µs fall below 0.1 ms, 100 µs falls in 0.1–0.25 ms, 999 µs in
    // 0.5–1 ms, 1000 and 1500 µs in 1–2 ms, this 4 ms event in 4–8 ms, and 130 ms in the
    // open-ended last bucket.
    f.dispatch(&other, QEvent::MetaCall, 4 * ms);

    TempDir dir;
    const QString path = dir.file(QStringLiteral("stalls.json"));
    ASSERT_TRUE(f.probe.writeReport(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    // Seven timer events plus the one MetaCall.
    EXPECT_EQ(report.value(QStringLiteral("events")).toInt(), 8);
    EXPECT_EQ(report.value(QStringLiteral("longestMs")).toDouble(), 130.0);
    // Exactly 1 ms already counts: 1, 1.5, 4 and 130 ms make 4.
    EXPECT_EQ(report.value(QStringLiteral("over1ms")).toInt(), 4);

    const QJsonArray distribution = report.value(QStringLiteral("distribution")).toArray();
    ASSERT_EQ(distribution.size(), MainThreadStallProbe::bucketCount);
    const auto events = [&distribution](int i) {
        return distribution.at(i).toObject().value(QStringLiteral("events")).toInt();
    };
    EXPECT_EQ(events(0), 2);   // under 0.1 ms
    EXPECT_EQ(events(1), 1);   // 0.1 up to 0.25 ms
    EXPECT_EQ(events(2), 0);
    EXPECT_EQ(events(3), 1);   // 0.5 up to 1 ms
    EXPECT_EQ(events(4), 2);   // 1 up to 2 ms
    EXPECT_EQ(events(6), 1);   // 4 up to 8 ms
    EXPECT_EQ(events(MainThreadStallProbe::bucketCount - 1), 1);
    // The last bucket has no upper bound, so its upToMs is null.
    EXPECT_TRUE(distribution.last().toObject().value(QStringLiteral("upToMs")).isNull());

    const QJsonArray byEvent = report.value(QStringLiteral("over1msByEvent")).toArray();
    ASSERT_EQ(byEvent.size(), 2);
    EXPECT_EQ(byEvent.at(0).toObject().value(QStringLiteral("what")), "Timer to QObject");
    EXPECT_EQ(byEvent.at(0).toObject().value(QStringLiteral("count")).toInt(), 3);
    // The three timer events of 1 ms or more add up to 1 + 1.5 + 130 = 132.5 ms.
    EXPECT_EQ(byEvent.at(0).toObject().value(QStringLiteral("totalMs")).toDouble(), 132.5);
    EXPECT_EQ(byEvent.at(1).toObject().value(QStringLiteral("longestMs")).toDouble(), 4.0);
}

TEST(MainThreadStallProbe, AnUnwritableReportFileIsAFailure)
{
    ProbeFixture f;
    TempDir dir;
    // A regular file named "file" stands where the report's folder would be, so file/stalls.json
    // cannot be created.
    dir.write(QStringLiteral("file"), "x");
    EXPECT_FALSE(f.probe.writeReport(dir.file(QStringLiteral("file/stalls.json"))));
}

} // namespace
