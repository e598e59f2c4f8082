/*
 * Feeds IcsOrganizerStore calendar files built to demand endless work or memory, each placed
 * beside an ordinary calendar. It checks that the ordinary event and to-do are still listed, that
 * the number of events and the peak resident memory stay bounded, and that destroying the store
 * mid-refresh lets the pool finish quickly without the callback running. Memory is read from
 * /proc/self/status after the peak has been reset. A last test checks that unchanged files are
 * parsed once and reused across refreshes and windows, and that a rewritten file is parsed again.
 */
#include "platform/linux/IcsOrganizerStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// Files that ask for endless work or memory, each beside an ordinary
// calendar whose event and to-do must still be listed.

QByteArray stamp(const QDateTime &t)
{
    // The iCalendar UTC form: 08:15:00 UTC becomes "…T081500Z", with the date digits in front.
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// iCalendar lines end in CRLF; the header and footer wrap every generated calendar.
const QByteArray header = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Bounds//EN\r\n";
const QByteArray footer = "END:VCALENDAR\r\n";

QDateTime startOfToday()
{
    return QDateTime(QDate::currentDate(), QTime(0, 0), QTimeZone::utc());
}

// Its event began before the window and runs into it, so no crowd of
// occurrences inside the window hides it.
QByteArray ordinaryCalendar()
{
    // It runs from 23:30 the previous day to 00:30, so it overlaps the start of a window that
    // begins at startOfToday.
    const QDateTime call = startOfToday().addSecs(-1800);
    return header + "BEGIN:VEVENT\r\nUID:early\r\nDTSTART:" + stamp(call) + "\r\nDTEND:" + stamp(call.addSecs(3600))
        + "\r\nSUMMARY:Early call\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:call\r\nSUMMARY:Call back\r\nEND:VTODO\r\n"
        + footer;
}

// Writes `count` one-second events, each with the given RRULE, where event i starts at start(i).
QByteArray everySecond(int count, const QByteArray &rule, const std::function<QDateTime(int)> &start)
{
    QByteArray text = header;
    for (int i = 0; i < count; ++i)
        text += "BEGIN:VEVENT\r\nUID:tick-" + QByteArray::number(i) + "\r\nDTSTART:" + stamp(start(i))
            + "\r\nDURATION:PT1S\r\nRRULE:" + rule + "\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n";
    return text + footer;
}

// A zone whose rules change every second since 1601, used by an event.
QByteArray restlessZone()
{
    // The event runs today from 12:00 to 13:00 in the Restless zone, so resolving it means
    // applying that zone's rules.
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
    return header
        + "BEGIN:VTIMEZONE\r\nTZID:Restless\r\n"
          "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nRRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\n"
          "TZOFFSETTO:+0000\r\nEND:STANDARD\r\n"
          "BEGIN:DAYLIGHT\r\nDTSTART:16010101T000001\r\nRRULE:FREQ=SECONDLY;INTERVAL=2\r\nTZOFFSETFROM:+0000\r\n"
          "TZOFFSETTO:+0100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
          "BEGIN:VEVENT\r\nUID:restless\r\nDTSTART;TZID=Restless:"
        + today + "T120000\r\nDTEND;TZID=Restless:" + today + "T130000\r\nSUMMARY:Restless\r\nEND:VEVENT\r\n" + footer;
}

// About `bytes` of past events, each with some text, as an archive holds.
QByteArray pastEvents(qint64 bytes, const QByteArray &prefix = "past")
{
    QByteArray text = header;
    // Reserving up front keeps a 100 MB build from reallocating again and again.
    text.reserve(bytes + 4096);
    const QDateTime first(QDate(2019, 1, 1), QTime(9, 0), QTimeZone::utc());
    // Appends events until the text reaches `bytes`, so the final size slightly exceeds it. Event
    // i starts i × 600 s after the first, computed in 64 bits; for example, i = 6 starts at 10:00.
    for (int i = 0; text.size() < bytes; ++i) {
        const QDateTime start = first.addSecs(qint64(i) * 600);
        text += "BEGIN:VEVENT\r\nUID:" + prefix + '-' + QByteArray::number(i) + "@example.org\r\nDTSTAMP:20190101T000000Z\r\n"
            "DTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800))
            + "\r\nSUMMARY:Weekly sync with the platform team\r\nLOCATION:Room 4\r\n"
              "DESCRIPTION:Agenda: status\\, blockers\\, next steps. Notes are kept in the shared folder.\r\n"
              "END:VEVENT\r\n";
    }
    return text + footer;
}

QByteArray hugeDescription(qint64 bytes)
{
    // Two days ahead, inside the 7-day window, so the huge event must be handled and not skipped
    // by date.
    const QDateTime start = startOfToday().addDays(2);
    return header + "BEGIN:VEVENT\r\nUID:huge\r\nDTSTART:" + stamp(start) + "\r\nDESCRIPTION:" + QByteArray(bytes, 'x')
        + "\r\nSUMMARY:Huge\r\nEND:VEVENT\r\n" + footer;
}

// Returns the kB figure of a /proc/self/status line: "VmRSS:   12345 kB" gives 12345. It returns
// -1 if the file cannot be read or the field is absent.
qint64 statusKb(const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak resident size over from the current size.
void resetPeakMemory()
{
    // On Linux, writing "5" here resets VmHWM to the current resident size, so the later VmHWM
    // reflects only this test's peak.
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

struct Answers {
    QStringList events;
    QStringList reminders;
};

// Starts both queries over a 7-day window, then waits until both callbacks have filled in their
// titles.
Answers readBoth(IcsOrganizerStore &store, const QDateTime &start)
{
    Answers answers;
    bool eventsDone = false;
    bool remindersDone = false;
    store.events(start, start.addDays(7), {}, [&](QList<CalendarEvent> events) {
        for (const CalendarEvent &e : events)
            answers.events << e.title;
        eventsDone = true;
    });
    store.incompleteReminders([&](QList<Reminder> reminders) {
        for (const Reminder &r : reminders)
            answers.reminders << r.title;
        remindersDone = true;
    });
    EXPECT_TRUE(waitUntil([&] { return eventsDone && remindersDone; }));
    return answers;
}

// A file that asks for endless work or memory, by the name its test runs
// under; each case is a test of its own, so a slow machine times each alone.
struct HostileFile {
    // Becomes the instance's test name through the instantiation's name generator and PrintTo.
    const char *name;
    // Writes the hostile file into the test's temporary folder, under cal/.
    void (*make)(const TempDir &);
};

// Lets gtest print the case by its name rather than dumping the struct's raw bytes.
void PrintTo(const HostileFile &file, std::ostream *out)
{
    *out << file.name;
}

const HostileFile hostileFiles[] = {
    // 2000 events recurring every second a billion times.
    {"EveryEventEverySecondABillionTimes",
     [](const TempDir &dir) {
         // Even i starts 30 days ago and odd i starts an hour after midnight. The result is 2000
         // rules, each asking for a billion one-second occurrences.
         const QDateTime today = startOfToday();
         dir.write(QStringLiteral("cal/ticks.ics"),
                   everySecond(2000, "FREQ=SECONDLY;COUNT=1000000000",
                               [&](int i) { return i % 2 ? today.addDays(-30) : today.addSecs(3600); }));
     }},
    {"AZoneWhoseRulesChangeEverySecondSince1601",
     [](const TempDir &dir) { dir.write(QStringLiteral("cal/zone.ics"), restlessZone()); }},
    {"TwentyEventsEverySecondFromTodayOn",
     [](const TempDir &dir) {
         const QDateTime today = startOfToday();
         dir.write(QStringLiteral("cal/seconds.ics"),
                   everySecond(20, "FREQ=SECONDLY", [&](int i) { return today.addSecs(i); }));
     }},
    {"ALinkToDevZero",
     [](const TempDir &dir) {
         QDir().mkpath(dir.file(QStringLiteral("cal")));
         // A link to an endless device: reading it whole would never finish.
         QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("cal/zero.ics")));
     }},
    {"APipeNobodyWritesTo",
     [](const TempDir &dir) {
         // Opening this FIFO for reading blocks until a writer appears, and none ever does.
         QDir().mkpath(dir.file(QStringLiteral("cal")));
         ::mkfifo(QFile::encodeName(dir.file(QStringLiteral("cal/pipe.ics"))).constData(), 0600);
     }},
    // About 400 000 past events.
    {"PastEventsIn100MB",
     [](const TempDir &dir) { dir.write(QStringLiteral("cal/archive.ics"), pastEvents(100 * 1024 * 1024)); }},
    {"OneEventWithA100MBDescription",
     [](const TempDir &dir) { dir.write(QStringLiteral("cal/huge.ics"), hugeDescription(100 * 1024 * 1024)); }},
    {"OneEventWithA5MBDescriptionInAReadableFile",
     [](const TempDir &dir) { dir.write(QStringLiteral("cal/large.ics"), hugeDescription(5 * 1024 * 1024)); }},
};

class IcsHostileFile : public ::testing::TestWithParam<HostileFile> {};

} // namespace

TEST_P(IcsHostileFile, IsAnsweredInBoundedTimeAndMemoryAndNeverDelaysQuitting)
{
    const QDateTime today = startOfToday();
    TempDir dir;
    GetParam().make(dir);
    dir.write(QStringLiteral("ordinary/calendar.ics"), ordinaryCalendar());

    {
        // Taken before the peak reset, so the bound covers growth from this baseline, not memory
        // the test harness already used.
        const qint64 before = statusKb("VmRSS");
        resetPeakMemory();
        IcsOrganizerStore store({dir.path()}, QTimeZone::utc());
        const Answers answers = readBoth(store, today);
        EXPECT_TRUE(answers.events.contains(QStringLiteral("Early call"))) << answers.events.size();
        // The hostile files can yield occurrences without end, and this bounds how many reach the
        // answer.
        EXPECT_LE(answers.events.size(), 1000);
        // None of the hostile files holds a to-do, so exactly the ordinary one is expected.
        EXPECT_EQ(answers.reminders, QStringList({"Call back"}));
        // The file's own bytes may be read once; nothing grows past that.
        EXPECT_LT(statusKb("VmHWM") - before, 200 * 1024) << "kB above the resident size before";
    }

    // Quitting during a refresh: the store goes at once, and the
    // refresh it started ends within moments instead of running on.
    auto store = std::make_unique<IcsOrganizerStore>(QStringList{dir.path()}, QTimeZone::utc());
    // Must stay false: a callback run after the store is gone would reach into this test's stack.
    bool answered = false;
    store->events(today, today.addDays(7), {}, [&](QList<CalendarEvent>) { answered = true; });
    store.reset();
    // Returns false if the pool's tasks still run after 3000 ms, meaning the refresh kept going
    // after the store went away.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(3000));
    // Delivers any callback that was already queued, so a late answer would show up in the check
    // below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// Each hostile file becomes its own test, named after HostileFile::name.
INSTANTIATE_TEST_SUITE_P(Calendars, IcsHostileFile, ::testing::ValuesIn(hostileFiles),
                         [](const ::testing::TestParamInfo<HostileFile> &info) { return std::string(info.param.name); });

TEST(IcsFileBounds, AnUnchangedFileIsParsedOnceForEventsAndReminders)
{
    TempDir dir;
    const QDateTime today = startOfToday();
    // Years of past meetings, one to come, and a to-do: 50 MB.
    QByteArray text = pastEvents(50 * 1024 * 1024);
    // The footer is chopped off so the review and the to-do land inside the same VCALENDAR before
    // it is closed again.
    text.chop(footer.size());
    // Tomorrow at 10:00 UTC falls inside both the window starting today and the one starting
    // tomorrow.
    const QDateTime review = today.addDays(1).addSecs(10 * 3600);
    text += "BEGIN:VEVENT\r\nUID:review\r\nDTSTART:" + stamp(review) + "\r\nDTEND:" + stamp(review.addSecs(3600))
        + "\r\nSUMMARY:Review\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:plan\r\nSUMMARY:Plan the week\r\nEND:VTODO\r\n"
        + footer;
    const QString path = dir.write(QStringLiteral("work/work.ics"), text);
    ASSERT_GT(QFileInfo(path).size(), 50 * 1024 * 1024);
    const QByteArray small = header + "BEGIN:VTODO\r\nUID:room\r\nSUMMARY:Book the room\r\nEND:VTODO\r\n" + footer;
    dir.write(QStringLiteral("work/small.ics"), small);

    IcsOrganizerStore store({dir.path()}, QTimeZone::utc());
    Answers answers = readBoth(store, today);
    EXPECT_EQ(answers.events, QStringList({"Review"}));
    EXPECT_EQ(answers.reminders, QStringList({"Book the room", "Plan the week"}));
    // One parse per file: the 50 MB file and the small one.
    EXPECT_EQ(store.filesParsed(), 2);

    // The next refreshes (the next day's window too) use the same parses.
    answers = readBoth(store, today);
    // Moving the window on by a day must not trigger a reparse, and the review is still inside it.
    answers = readBoth(store, today.addDays(1));
    EXPECT_EQ(answers.events, QStringList({"Review"}));
    EXPECT_EQ(store.filesParsed(), 2);

    // A changed file is read again, and only that one.
    dir.write(QStringLiteral("work/small.ics"),
              header + "BEGIN:VTODO\r\nUID:room\r\nSUMMARY:Book the big room\r\nEND:VTODO\r\n" + footer);
    answers = readBoth(store, today);
    EXPECT_EQ(answers.reminders, QStringList({"Book the big room", "Plan the week"}));
    // Only the rewritten small file is parsed again, so the count goes from 2 to 3.
    EXPECT_EQ(store.filesParsed(), 3);
}
