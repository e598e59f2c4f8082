/*
 * Checks the folder-backed organizer store and the iCalendar reader beneath it against fixture
 * folders, and directly against small in-memory calendars. The store answers through callbacks, so
 * the helpers wait with waitUntil until one arrives and return an empty or failed value if none
 * does. Events and reminders are rendered one per line as text, so a mismatch shows as a readable
 * line diff that also checks order. Read-only tests point the store at the fixtures themselves,
 * while completion tests first copy them into a TempDir because completing rewrites files.
 * WarningLog swaps in a Qt message handler for its lifetime to catch what the store logs.
 */
#include "platform/IcsCalendar.h"
#include "platform/linux/IcsOrganizerStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// Relies on TAVLORA_TEST_FIXTURES expanding to a string literal, since it is joined to the suffix
// by literal concatenation.
const QString fixtures = QStringLiteral(TAVLORA_TEST_FIXTURES "/calendars");
// The user's zone handed to every store and parse below; floating times and whole-day dates
// resolve in it, at UTC+1 before the summer change and UTC+2 after.
const QTimeZone berlin("Europe/Berlin");

// Every instant in these tests falls in one fixed year and is given in UTC, so utc(3, 25, 23) is
// 23:00Z, which is Berlin's midnight starting the next day.
QDateTime utc(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
}

// What a test compares: title, calendar, UTC start and end, all-day flag.
QString describe(const CalendarEvent &e)
{
    // Converting both ends to UTC makes one instant read the same whatever zone the store
    // attached. The all-day part is appended only when set, so timed events have four fields.
    return QStringLiteral("%1 | %2 | %3 | %4%5")
        .arg(e.title, e.calendar, e.start.toUTC().toString(Qt::ISODate), e.end.toUTC().toString(Qt::ISODate),
             e.allDay ? QStringLiteral(" | all day") : QString());
}

// Lists compare as text, one item a line, for readable failures.
std::string lines(const QStringList &list)
{
    // Joining with newlines into a std::string lets gtest print a line-by-line diff; an empty list
    // becomes the empty string, which WindowEdges compares against directly.
    return list.join(u'\n').toStdString();
}

// Keeps the store's order, so every expectation built from this also pins down the order the store
// returns.
std::string describe(const QList<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << describe(e);
    return lines(out);
}

// Identifier first so a wrong item is easy to spot; a reminder without a due instant prints "no
// due date" instead of an empty field.
std::string describe(const QList<Reminder> &reminders)
{
    QStringList out;
    for (const Reminder &r : reminders)
        out << QStringLiteral("%1 | %2 | %3 | %4")
                   .arg(r.identifier, r.title, r.list,
                        r.due ? r.due->toUTC().toString(Qt::ISODate) : QStringLiteral("no due date"));
    return lines(out);
}

// Checking that answer is still empty right after the call proves the callback is never run
// synchronously. If the wait times out, an empty list is returned so the comparison that follows
// fails with readable output instead of throwing.
QList<CalendarEvent> eventsOf(IcsOrganizerStore &store, const QDateTime &start, const QDateTime &end)
{
    // The callback writes into this local by reference, which is why the function waits for it
    // before returning.
    std::optional<QList<CalendarEvent>> answer;
    store.events(start, end, {}, [&](QList<CalendarEvent> events) { answer = std::move(events); });
    EXPECT_FALSE(answer) << "answered from inside the call";
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(QList<CalendarEvent>());
}

// Unlike eventsOf, this does not check that the answer arrives only after the call returns.
QList<Reminder> remindersOf(IcsOrganizerStore &store)
{
    std::optional<QList<Reminder>> answer;
    store.incompleteReminders([&](QList<Reminder> reminders) { answer = std::move(reminders); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(QList<Reminder>());
}

// On timeout the fallback is a failed Result, so callers that assert ok() stop with "no answer"
// instead of reading a value that never came.
Result<bool> completeIn(IcsOrganizerStore &store, const QString &id, const QDateTime &when)
{
    std::optional<Result<bool>> answer;
    store.completeReminder(id, when, [&](Result<bool> saved) { answer = std::move(saved); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(Result<bool>(Error{QStringLiteral("no answer")}));
}

// A writable copy of the fixture folders.
QString copyFixtures(const TempDir &dir)
{
    // Only files are visited, and each is written at the same relative path, so root + "/accounts"
    // in the copy mirrors the fixture layout; a folder holding no files anywhere below it is not
    // recreated.
    QDirIterator it(fixtures, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        dir.write(QDir(fixtures).relativeFilePath(path), file.readAll());
    }
    return dir.path();
}

// Reads the untouched fixture bytes to build expectations; a missing file yields an empty array,
// which then fails the comparison.
QByteArray fixture(const QString &relative)
{
    QFile file(fixtures + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects this process's warnings while it lives.
class WarningLog {
public:
    // Installing returns the handler in place before, which the destructor puts back. Because all
    // state is static, instances share one list and one saved handler.
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    // Copies under the lock so the caller gets a snapshot even while warnings are still arriving.
    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Keeps warnings only; other message types are dropped, and nothing is passed on to the saved
    // handler.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg) {
            std::lock_guard lock(s_mutex);
            s_lines << message;
        }
    }
    // Saved so the destructor can restore the handler that was active before this log.
    static inline QtMessageHandler s_previous = nullptr;
    // Guards s_lines, since handle and lines may be called from different threads.
    static inline std::mutex s_mutex;
    // Only ever appended to, never cleared, so it holds every warning caught since the first
    // WarningLog.
    static inline QStringList s_lines;
};

} // namespace

// discover yields one calendar for each folder holding files of its own: accounts contributes its
// two subfolders rather than itself, flat counts as itself, and the missing path adds nothing.
TEST(IcsOrganizerStore, FindsOneCalendarPerFolderAndFolderWithFilesOfItsOwn)
{
    const QList<IcsOrganizerStore::Calendar> calendars = IcsOrganizerStore::discover(
        {fixtures + QStringLiteral("/accounts"), fixtures + QStringLiteral("/flat"),
         fixtures + QStringLiteral("/missing")});
    QStringList seen;
    for (const auto &c : calendars)
        seen << QDir(fixtures).relativeFilePath(c.folder) + u'=' + c.title + u'=' + QString::number(c.files.size());
    // Each entry is relative folder, title and file count, so "accounts/home=Home=5" is a titled
    // calendar of five files, while team and flat have no title.
    EXPECT_EQ(lines(seen), lines({"accounts/home=Home=5", "accounts/team==1", "flat==1"}));
}

// Access is granted as soon as one configured path is an existing folder, and denied when none is,
// including a path that names a file.
TEST(IcsOrganizerStore, AccessFollowsTheConfiguredFolders)
{
    struct Case {
        const char *name;
        QStringList folders;
        OrganizerStore::Access access;
    };
    const Case cases[] = {
        {"no folder", {}, OrganizerStore::Access::denied},
        {"missing folder", {fixtures + QStringLiteral("/missing")}, OrganizerStore::Access::denied},
        {"a file, not a folder", {fixtures + QStringLiteral("/flat/chores.ics")}, OrganizerStore::Access::denied},
        {"one of two exists", {fixtures + QStringLiteral("/missing"), fixtures + QStringLiteral("/flat")},
         OrganizerStore::Access::granted},
    };
    // A fresh store for each case, so no answer or state carries over from the previous case.
    for (const Case &c : cases) {
        IcsOrganizerStore store(c.folders, berlin);
        EXPECT_EQ(store.access(OrganizerStore::Kind::events), c.access) << c.name;
        EXPECT_EQ(store.access(OrganizerStore::Kind::reminders), c.access) << c.name;
        std::optional<Result<bool>> answer;
        // requestAccess must also answer later rather than inline, with an ok Result whose value
        // mirrors access().
        store.requestAccess(OrganizerStore::Kind::events, [&](Result<bool> granted) { answer = granted; });
        EXPECT_FALSE(answer) << c.name;
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << c.name;
        ASSERT_TRUE(answer->ok()) << c.name;
        EXPECT_EQ(answer->value(), c.access == OrganizerStore::Access::granted) << c.name;
    }
}

// The window runs from Berlin midnight (23:00Z at UTC+1) for seven days and ends at 08:00Z, after
// the summer change. The expected order is the store's, not by start time, since the moved
// stand-up follows a later one.
TEST(IcsOrganizerStore, EventsOfTheWindowWithRecurrenceExceptionsAndZones)
{
    WarningLog warnings;
    // Both roots together, so the broken fixture file in home is among the files read.
    IcsOrganizerStore store({fixtures + QStringLiteral("/accounts"), fixtures + QStringLiteral("/flat")}, berlin);
    // Thursday 26 March 2026, 00:00 in Berlin, to seven days on.
    const QList<CalendarEvent> events = eventsOf(store, utc(3, 25, 23), utc(4, 2, 8));
    EXPECT_EQ(describe(events), lines({
        // Floating time: the user's zone (UTC+1 before the change).
        "Dentist | Home | 2026-03-27T15:00:00Z | 2026-03-27T15:30:00Z",
        // Dates are whole days in the user's zone, now UTC+2.
        "Easter break | Home | 2026-03-31T22:00:00Z | 2026-04-02T22:00:00Z | all day",
        // Began before the window and runs into it; the one before ended.
        "Night shift | Home | 2026-03-25T22:00:00Z | 2026-03-26T02:00:00Z",
        "Night shift | Home | 2026-03-26T22:00:00Z | 2026-03-27T02:00:00Z",
        // Friday's occurrence moved, Monday's cancelled, Wednesday after
        // the change to summer time an hour earlier in UTC.
        "Daily stand-up | Team | 2026-04-01T07:30:00Z | 2026-04-01T07:45:00Z",
        "Daily stand-up (moved) | Team | 2026-03-27T10:00:00Z | 2026-03-27T10:15:00Z",
        "Quarterly review | Team | 2026-03-26T14:00:00Z | 2026-03-26T15:00:00Z",
    }));

    // Indexing depends on the exact order checked just above; a change in ordering moves which
    // event this names.
    const CalendarEvent &standup = events[4];
    EXPECT_EQ(standup.identifier, "standup-7f3a9c@google.com");
    // A property present with an empty value reads as absent, not as an empty string.
    EXPECT_FALSE(standup.location);   // "LOCATION:" without a value
    ASSERT_TRUE(standup.notes);
    EXPECT_TRUE(standup.notes->contains("https://acme.zoom.us/j/123456789?pwd=Xk2bQ\n")) << standup.notes->toStdString();
    EXPECT_FALSE(standup.url);
    // The URL is kept exactly as written, plain http included.
    EXPECT_EQ(events[0].url, QStringLiteral("http://meet.google.com/not-secure"));
    // The folded description reads as one line again.
    EXPECT_TRUE(events[6].notes->contains(
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0"));

    // The malformed file is named once in the log; the others are read.
    const QStringList named = warnings.lines().filter(QStringLiteral("broken.ics"));
    // Counting exactly one line proves the bad file is reported once per read and that the other
    // files in its folder are still parsed.
    EXPECT_EQ(named.size(), 1) << warnings.lines().join('\n').toStdString();
}

TEST(IcsOrganizerStore, WeeklySeriesKeepsItsLocalTimeAcrossTheChangeToSummerTime)
{
    // The user's zone is UTC here, so any hour shift across the change has to come from the
    // series' own zone, not from the user's.
    IcsOrganizerStore store({fixtures + QStringLiteral("/accounts/team")}, QTimeZone::utc());
    QStringList starts;
    // Only stand-up starts are kept, so other events in the team folder cannot affect the
    // comparison.
    for (const CalendarEvent &e : eventsOf(store, utc(3, 23, 0), utc(4, 4, 0))) {
        if (e.title == QLatin1String("Daily stand-up"))
            starts << e.start.toUTC().toString(Qt::ISODate);
    }
    // 09:30 in Berlin: 08:30Z in winter, 07:30Z in summer. The 25th is
    // excluded, the 27th moved and the 30th cancelled.
    EXPECT_EQ(lines(starts), lines({"2026-03-23T08:30:00Z", "2026-04-01T07:30:00Z", "2026-04-03T07:30:00Z"}));
}

TEST(IcsOrganizerStore, WindowEdges)
{
    IcsOrganizerStore store({fixtures + QStringLiteral("/accounts/home")}, berlin);
    // Formats each start as UTC day and hour, so "Night shift@25T22" is the shift starting at
    // 22:00Z.
    const auto titles = [&](const QDateTime &start, const QDateTime &end) {
        QStringList out;
        for (const CalendarEvent &e : eventsOf(store, start, end))
            out << e.title + u'@' + e.start.toUTC().toString(QStringLiteral("dd'T'HH"));
        return lines(out);
    };
    // An occurrence ending exactly at the window's start is not in it; one
    // starting exactly at its end is not either.
    EXPECT_EQ(titles(utc(3, 26, 2), utc(3, 26, 22)), "");
    // Widening each edge by an hour brings both shifts back in.
    EXPECT_EQ(titles(utc(3, 26, 1), utc(3, 26, 23)), lines({"Night shift@25T22", "Night shift@26T22"}));
    // The series has three occurrences only.
    EXPECT_EQ(titles(utc(3, 27, 3), utc(3, 30, 0)), lines({"Dentist@27T15"}));
}

TEST(IcsOrganizerStore, OpenRemindersWithTheirDueDates)
{
    IcsOrganizerStore store({fixtures + QStringLiteral("/accounts"), fixtures + QStringLiteral("/flat")}, berlin);
    EXPECT_EQ(describe(remindersOf(store)), lines({
        "todo-taxes | File the tax return | Home | 2026-03-31T16:00:00Z",
        "todo-milk | Buy milk | Home | no due date",
        "todo-plants | Water the plants | Home | 2026-03-27T23:00:00Z",
        "chore-bins | Take out the bins | Chores | 2026-03-26T19:00:00Z",
    }));
}

// Completing one to-do must rewrite only what completion needs and leave every other byte, and the
// file's permission bits, as they were.
TEST(IcsOrganizerStore, CompletingRewritesOnlyTheStatusLinesAndKeepsTheMode)
{
    TempDir dir;
    const QString root = copyFixtures(dir);
    const QString tasks = dir.file(QStringLiteral("accounts/home/tasks.ics"));
    const QString chores = dir.file(QStringLiteral("flat/chores.ics"));
    // Owner read and write plus group read, an unusual mode, so a rewrite that reset permissions
    // would show.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(tasks, mode));
    IcsOrganizerStore store({root + QStringLiteral("/accounts"), root + QStringLiteral("/flat")}, berlin);
    // Reminders are listed once before anything is completed.
    remindersOf(store);
    const QDateTime when = utc(3, 26, 8, 15);

    // STATUS replaced where it stands; COMPLETED added before the alarm.
    Result<bool> saved = completeIn(store, QStringLiteral("todo-taxes"), when);
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
    EXPECT_TRUE(saved.value());
    QByteArray expected = fixture(QStringLiteral("accounts/home/tasks.ics"));
    // Qualifying the replacement with the UID line changes only this to-do's stamp, even if other
    // to-dos carry the same stamp text.
    expected.replace("UID:todo-taxes\r\nDTSTAMP:20260301T000000Z\r\n", "UID:todo-taxes\r\nDTSTAMP:20260326T081500Z\r\n");
    expected.replace("STATUS:NEEDS-ACTION\r\n", "STATUS:COMPLETED\r\n");
    // The added properties land after the last plain property, before the alarm. SEQUENCE starts
    // at 1 because the to-do had none.
    expected.replace("X-APPLE-SORT-ORDER:12\r\n",
                     "X-APPLE-SORT-ORDER:12\r\nCOMPLETED:20260326T081500Z\r\nPERCENT-COMPLETE:100\r\n"
                     "LAST-MODIFIED:20260326T081500Z\r\nSEQUENCE:1\r\n");
    EXPECT_EQ(dir.read(QStringLiteral("accounts/home/tasks.ics")), expected);
    // Masking to the nine rwx bits compares just the file mode, ignoring Qt's separate
    // user-permission flags.
    const QFileDevice::Permissions modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(tasks) & modeBits, mode);

    // A file with Unix line ends gets Unix line ends.
    saved = completeIn(store, QStringLiteral("chore-bins"), when);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved.value());
    QByteArray chore = fixture(QStringLiteral("flat/chores.ics"));
    chore.replace("DTSTAMP:20260301T000000Z\n", "DTSTAMP:20260326T081500Z\n");
    chore.replace("DUE:20260326T190000Z\nEND:VTODO",
                  "DUE:20260326T190000Z\nSTATUS:COMPLETED\nCOMPLETED:20260326T081500Z\nPERCENT-COMPLETE:100\n"
                  "LAST-MODIFIED:20260326T081500Z\nSEQUENCE:1\nEND:VTODO");
    EXPECT_EQ(dir.read(QStringLiteral("flat/chores.ics")), chore);

    // Listing again after both completions shows the store reads the rewritten files: both
    // completed to-dos are gone.
    EXPECT_EQ(describe(remindersOf(store)), lines({
        "todo-milk | Buy milk | Home | no due date",
        "todo-plants | Water the plants | Home | 2026-03-27T23:00:00Z",
    }));

    // Completing one that is completed already saves it again.
    saved = completeIn(store, QStringLiteral("todo-done"), when);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved.value());
    EXPECT_TRUE(dir.read(QStringLiteral("accounts/home/tasks.ics"))
                    .contains("COMPLETED:20260326T081500Z\r\nPERCENT-COMPLETE:100\r\nLAST-MODIFIED:20260326T081500Z\r\n"
                              "SEQUENCE:1\r\nEND:VTODO"));
}

TEST(IcsOrganizerStore, NoSuchReminderAndMalformedFilesAreLeftAlone)
{
    TempDir dir;
    const QString root = copyFixtures(dir);
    IcsOrganizerStore store({root + QStringLiteral("/accounts")}, berlin);
    const QByteArray broken = dir.read(QStringLiteral("accounts/home/broken.ics"));
    const QByteArray tasks = dir.read(QStringLiteral("accounts/home/tasks.ics"));

    // Unknown ids, an id inside the malformed file, an event's UID and the empty id each give an
    // ok Result holding false, not an error.
    for (const char *id : {"nobody", "broken-1", "standup-7f3a9c@google.com", ""}) {
        const Result<bool> saved = completeIn(store, QString::fromLatin1(id), utc(3, 26, 8));
        ASSERT_TRUE(saved.ok()) << id;
        EXPECT_FALSE(saved.value()) << id;
    }
    // Byte-for-byte equality proves none of those attempts wrote to either file.
    EXPECT_EQ(dir.read(QStringLiteral("accounts/home/broken.ics")), broken);
    EXPECT_EQ(dir.read(QStringLiteral("accounts/home/tasks.ics")), tasks);
}

TEST(IcsCalendar, MalformedFiles)
{
    // Each text must make parse return an empty optional: empty or binary input, an unterminated
    // block, a component outside any calendar, a start time missing its seconds, an event with no
    // start, a due value that is not a date, or an empty start.
    const char *cases[] = {
        "",
        "hello\x01world",
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:x\r\n",                                    // never ends
        "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260101T100000Z\r\nEND:VEVENT\r\n",             // no calendar
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260101T1000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nSUMMARY:no start\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:x\r\nDUE:tomorrow\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
    };
    for (const char *text : cases)
        EXPECT_FALSE(IcsCalendar::parse(QByteArray(text), berlin)) << text;
    // Unknown properties alone do not make a file malformed.
    EXPECT_TRUE(IcsCalendar::parse("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:x\r\nCOLOR-ISH:red\r\nEND:VTODO\r\n"
                                   "END:VCALENDAR\r\n",
                                   berlin));
}

// completeTodo matches on unfolded lines, so the UID folded into "lo" and "ng-id" still matches
// "long-id". The folded STATUS becomes a single line, the other to-do's identical STATUS line
// stays, and the folded description is kept byte for byte. New properties, DTSTAMP included
// because it was absent, go before the nested alarm.
TEST(IcsCalendar, CompletingHandlesFoldedLinesAndNestedAlarms)
{
    const QByteArray before = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                              "BEGIN:VTODO\r\nUID:other\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n"
                              "BEGIN:VTODO\r\nUID:lo\r\n ng-id\r\nSTATUS:NEEDS-\r\n ACTION\r\n"
                              "DESCRIPTION:keep\\, this\r\n  folded text\r\n"
                              "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
                              "END:VTODO\r\nEND:VCALENDAR\r\n";
    const std::optional<QByteArray> after =
        IcsCalendar::completeTodo(before, QStringLiteral("long-id"), utc(3, 26, 8));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                 "BEGIN:VTODO\r\nUID:other\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n"
                                 "BEGIN:VTODO\r\nUID:lo\r\n ng-id\r\nSTATUS:COMPLETED\r\n"
                                 "DESCRIPTION:keep\\, this\r\n  folded text\r\n"
                                 "COMPLETED:20260326T080000Z\r\nPERCENT-COMPLETE:100\r\n"
                                 "DTSTAMP:20260326T080000Z\r\nLAST-MODIFIED:20260326T080000Z\r\nSEQUENCE:1\r\n"
                                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
                                 "END:VTODO\r\nEND:VCALENDAR\r\n"));
    // An unknown UID yields an empty optional rather than unchanged text.
    EXPECT_FALSE(IcsCalendar::completeTodo(before, QStringLiteral("missing"), utc(3, 26, 8)));
}

// Fields already present are updated where they stand, with SEQUENCE 4 becoming 5 and
// PERCENT-COMPLETE 20 becoming 100. Only the missing COMPLETED is appended, just before END:VTODO.
TEST(IcsCalendar, CompletingSetsEveryFieldSyncToolsCompareAndNothingElse)
{
    // A to-do a sync tool wrote: part done, stamped, revised four times.
    const QByteArray before = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\n"
                              "DTSTAMP:20260301T000000Z\r\nSEQUENCE:4\r\nSUMMARY:Report\r\n"
                              "LAST-MODIFIED:20260302T000000Z\r\nPERCENT-COMPLETE:20\r\n"
                              "STATUS:IN-PROCESS\r\nDUE:20260327T170000Z\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const std::optional<QByteArray> after = IcsCalendar::completeTodo(before, QStringLiteral("t"), utc(3, 26, 8, 15));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\n"
                                 "DTSTAMP:20260326T081500Z\r\nSEQUENCE:5\r\nSUMMARY:Report\r\n"
                                 "LAST-MODIFIED:20260326T081500Z\r\nPERCENT-COMPLETE:100\r\n"
                                 "STATUS:COMPLETED\r\nDUE:20260327T170000Z\r\nCOMPLETED:20260326T081500Z\r\n"
                                 "END:VTODO\r\nEND:VCALENDAR\r\n"));
    const std::optional<IcsCalendar> reread = IcsCalendar::parse(*after, berlin);
    ASSERT_TRUE(reread);
    // Parsing the result again shows the to-do no longer counts as open.
    EXPECT_TRUE(reread->openReminders({}).isEmpty());
}

TEST(IcsCalendar, RecurrenceTable)
{
    // Each case: one event's lines, and the UTC starts it has in the last
    // week of March 2026 (summer time in Europe from the 29th, in the
    // United States since the 8th).
    struct Case {
        const char *name;
        const char *lines;
        QStringList starts;
    };
    // Worked cases: 09:00 in New York after its change is 13:00Z. Only the zone name at the end of
    // a prefixed TZID is used, so 12:00 Berlin winter time gives 11:00Z. COUNT=3 yields three
    // days, EXDATE removes the middle one, and RDATE adds one more. Every other whole day from the
    // 23rd, minus the 25th, lands on Berlin midnights, and the 31st's falls at 22:00Z after the
    // change. A floating 09:00 moves from 08:00Z to 07:00Z, and UNTIL includes the occurrence
    // starting exactly at it.
    const Case cases[] = {
        {"zone from the system's database",
         "DTSTART;TZID=America/New_York:20260302T090000\r\nRRULE:FREQ=WEEKLY\r\n",
         {"2026-03-23T13:00:00Z", "2026-03-30T13:00:00Z"}},
        {"zone name behind a vendor prefix",
         "DTSTART;TZID=/example.org/20260101_1/Europe/Berlin:20260327T120000\r\n",
         {"2026-03-27T11:00:00Z"}},
        {"extra dates and an exception",
         "DTSTART:20260323T100000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE:20260324T100000Z\r\n"
         "RDATE:20260328T180000Z\r\n",
         {"2026-03-23T10:00:00Z", "2026-03-25T10:00:00Z", "2026-03-28T18:00:00Z"}},
        {"whole days, one left out by date",
         "DTSTART;VALUE=DATE:20260323\r\nRRULE:FREQ=DAILY;INTERVAL=2\r\nEXDATE;VALUE=DATE:20260325\r\n",
         {"2026-03-22T23:00:00Z", "2026-03-26T23:00:00Z", "2026-03-28T23:00:00Z", "2026-03-30T22:00:00Z"}},
        {"floating time in the user's zone, across the change",
         "DTSTART:20260327T090000\r\nRRULE:FREQ=DAILY;UNTIL=20260330T070000Z\r\n",
         {"2026-03-27T08:00:00Z", "2026-03-28T08:00:00Z", "2026-03-29T07:00:00Z", "2026-03-30T07:00:00Z"}},
        {"cancelled series", "DTSTART:20260323T100000Z\r\nSTATUS:CANCELLED\r\n", {}},
    };
    for (const Case &c : cases) {
        // Every case gets the same envelope, UID and SUMMARY, so only the lines under test differ.
        const QByteArray text = QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e\r\n") + c.lines
            + "SUMMARY:e\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const std::optional<IcsCalendar> ics = IcsCalendar::parse(text, berlin);
        ASSERT_TRUE(ics) << c.name;
        QStringList starts;
        // The window runs from noon on the 22nd to midnight UTC on the 31st, so it still includes
        // the whole-day case's last start at 22:00Z on the 30th.
        for (const CalendarEvent &e : ics->events(utc(3, 22, 12), utc(3, 31, 0), QStringLiteral("c")))
            starts << e.start.toUTC().toString(Qt::ISODate);
        EXPECT_EQ(lines(starts), lines(c.starts)) << c.name;
    }
}

TEST(IcsCalendar, SubDailySeriesShowTheirFirstOccurrencesInTheWindow)
{
    // Each case: one series, how many occurrences of the week from the
    // 23rd are listed for a calendar read at 14:00:07 UTC on the 25th, and
    // the UTC starts of the first three.
    struct Case {
        const char *name;
        const char *lines;
        qsizetype count;
        QStringList first;
    };
    // Occurrences before now are not the ones listed first: a one-second series starts at the now
    // instant and counts on from there.
    const QStringList fromNow = {"2026-03-25T14:00:07Z", "2026-03-25T14:00:08Z", "2026-03-25T14:00:09Z"};
    // A COUNT of 620 from 13:50:00 last starts at 14:00:19, so 14:00:07 through 14:00:19 leaves
    // 13. A million seconds from the 2020 start ends within that January, leaving none. The
    // interval-7 series starts at 14:00:10 to stay in step with its :03 start, and BYSECOND 0,30
    // skips the past 14:00:00. The running hourly occurrence from 13:15 has not ended at now, so
    // it comes first.
    const Case cases[] = {
        {"every second since yesterday noon", "DTSTART:20260324T120000Z\r\nRRULE:FREQ=SECONDLY\r\n",
         IcsCalendar::maxOccurrencesPerSeries, fromNow},
        {"every second since 2020", "DTSTART:20200101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n",
         IcsCalendar::maxOccurrencesPerSeries, fromNow},
        {"every seven seconds since 2020, in step with its start",
         "DTSTART:20200101T000003Z\r\nRRULE:FREQ=SECONDLY;INTERVAL=7\r\n", IcsCalendar::maxOccurrencesPerSeries,
         {"2026-03-25T14:00:10Z", "2026-03-25T14:00:17Z", "2026-03-25T14:00:24Z"}},
        {"every second since 2020, a billion times",
         "DTSTART:20200101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=1000000000\r\n",
         IcsCalendar::maxOccurrencesPerSeries, fromNow},
        {"a count that ends twelve seconds from now",
         "DTSTART:20260325T135000Z\r\nRRULE:FREQ=SECONDLY;COUNT=620\r\n", 13, fromNow},
        {"a count that ended in 2020", "DTSTART:20200101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=1000000\r\n", 0, {}},
        {"floating, every second from 15:00 in Berlin", "DTSTART:20260325T150000\r\nRRULE:FREQ=SECONDLY\r\n",
         IcsCalendar::maxOccurrencesPerSeries, fromNow},
        {"every minute at half past since 2019, in Berlin",
         "DTSTART;TZID=Europe/Berlin:20190101T000030\r\nRRULE:FREQ=MINUTELY\r\n", IcsCalendar::maxOccurrencesPerSeries,
         {"2026-03-25T14:00:30Z", "2026-03-25T14:01:30Z", "2026-03-25T14:02:30Z"}},
        {"twice a minute since 2020", "DTSTART:20200101T000000Z\r\nRRULE:FREQ=MINUTELY;BYSECOND=0,30\r\n",
         IcsCalendar::maxOccurrencesPerSeries,
         {"2026-03-25T14:00:30Z", "2026-03-25T14:01:00Z", "2026-03-25T14:01:30Z"}},
        {"hourly for an hour since 2025, the one running now first",
         "DTSTART:20250101T091500Z\r\nDURATION:PT1H\r\nRRULE:FREQ=HOURLY\r\n", IcsCalendar::maxOccurrencesPerSeries,
         {"2026-03-25T13:15:00Z", "2026-03-25T14:15:00Z", "2026-03-25T15:15:00Z"}},
    };
    const QDateTime now = QDateTime(QDate(2026, 3, 25), QTime(14, 0, 7), QTimeZone::utc());
    for (const Case &c : cases) {
        const QByteArray text = QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e\r\n") + c.lines
            + "SUMMARY:e\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const std::optional<IcsCalendar> ics = IcsCalendar::parse(text, berlin);
        ASSERT_TRUE(ics) << c.name;
        // A fresh budget for each case, so one case's spending cannot cut short the next.
        ExpansionBudget budget;
        const QList<CalendarEvent> events = ics->events(utc(3, 23, 0), utc(3, 30, 0), QStringLiteral("c"), budget, now);
        QStringList first;
        // mid copes with shorter lists, including the empty one in the ended-count case.
        for (const CalendarEvent &e : events.mid(0, 3))
            first << e.start.toUTC().toString(Qt::ISODate);
        EXPECT_EQ(events.size(), c.count) << c.name;
        EXPECT_EQ(lines(first), lines(c.first)) << c.name;
    }
}

TEST(IcsCalendar, ThousandsOfSeriesEverySecondKeepTheEarliestOccurrencesAndStopThere)
{
    // 2000 series ticking every second since 2020, in one file and in a
    // file each (as sync tools keep them), read at 14:00:07 UTC on the
    // 25th: the earliest occurrences are the first series' ticks of that
    // second, and no series walks far past them.
    const QDateTime now = QDateTime(QDate(2026, 3, 25), QTime(14, 0, 7), QTimeZone::utc());
    constexpr int series = 2000;
    // Each series gets its own UID so the kept list shows which series each occurrence came from.
    const auto tick = [](int i) -> QByteArray {
        return "BEGIN:VEVENT\r\nUID:tick-" + QByteArray::number(i)
            + "\r\nDTSTART:20200101T000000Z\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n";
    };
    const QByteArray header = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    const QByteArray footer = "END:VCALENDAR\r\n";
    std::vector<IcsCalendar> oneFile;
    QByteArray all = header;
    for (int i = 0; i < series; ++i)
        all += tick(i);
    std::optional<IcsCalendar> parsed = IcsCalendar::parse(all + footer, berlin);
    ASSERT_TRUE(parsed);
    oneFile.push_back(std::move(*parsed));
    std::vector<IcsCalendar> fileEach;
    for (int i = 0; i < series; ++i) {
        parsed = IcsCalendar::parse(header + tick(i) + footer, berlin);
        ASSERT_TRUE(parsed);
        fileEach.push_back(std::move(*parsed));
    }

    QStringList expected;
    // Every series ticks at the now instant, so the kept occurrences are the first maxOccurrences
    // series, in the order they were added, all at that same second.
    for (int i = 0; i < IcsCalendar::maxOccurrences; ++i)
        expected << QStringLiteral("tick-%1 %2").arg(i).arg(now.toUTC().toString(Qt::ISODate));
    for (const std::vector<IcsCalendar> *files : {&oneFile, &fileEach}) {
        const char *layout = files == &oneFile ? "one file" : "a file each";
        // One collector is shared across every calendar, so its cap applies to all of them
        // together rather than to each file.
        EarliestEvents found(IcsCalendar::maxOccurrences);
        ExpansionBudget budget;
        // budget.steps counts down as series are walked, so the drop from this starting value is
        // the work the whole pass spent.
        const qint64 steps = budget.steps;
        for (const IcsCalendar &ics : *files)
            ics.addEvents(found, utc(3, 23, 0), utc(3, 30, 0), QStringLiteral("c"), budget, now);
        QStringList kept;
        for (const CalendarEvent &e : found.take())
            kept << e.identifier + u' ' + e.start.toUTC().toString(Qt::ISODate);
        EXPECT_EQ(kept.size(), expected.size()) << layout;
        EXPECT_TRUE(kept == expected) << layout << ": the first three\n" << lines(kept.mid(0, 3));
        // Walking each series to its own cap would take 2000 times 100.
        EXPECT_LT(steps - budget.steps, 20 * series) << layout;
    }

    // A file read on its own keeps as many.
    ExpansionBudget budget;
    // Read alone through events, one file still fills the same overall cap.
    EXPECT_EQ(oneFile[0].events(utc(3, 23, 0), utc(3, 30, 0), QStringLiteral("c"), budget, now).size(),
              IcsCalendar::maxOccurrences);
}
