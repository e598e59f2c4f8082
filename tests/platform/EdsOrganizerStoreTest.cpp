/*
 * Runs EdsOrganizerStore against a private desktop calendar store from the test support, which
 * starts its own bus and calendar services. Every store call answers through a callback, so the
 * helpers make a request, wait until the answer arrives, and flatten events and reminders into
 * strings to compare. The tests cover listing with recurrences expanded, completing a to-do and
 * what gets written, recovery after the services restart or the bus ends, an unreachable bus, and
 * how often EdsSession retries a missing bus.
 */
#include "platform/IcsCalendar.h"
#include "platform/linux/EdsOrganizerStore.h"
#include "platform/linux/EdsSession.h"
#include "support/DesktopCalendarStore.h"
#include "support/WaitUntil.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::DesktopCalendarStore;
using tavlora::test::waitUntil;

namespace {

// The start is shown in UTC ISO form and a missing location as a dash, so lines compare the same
// in any time zone.
QString describe(const CalendarEvent &e)
{
    return QStringLiteral("%1 | %2 | %3 | %4").arg(e.title, e.calendar, e.start.toUTC().toString(Qt::ISODate),
                                                   e.location.value_or(QStringLiteral("-")));
}

QStringList describe(const QList<Reminder> &reminders)
{
    QStringList out;
    // A reminder with a due date ends in due; one without ends in an empty field after the last
    // bar.
    for (const Reminder &r : reminders)
        out << r.identifier + u'|' + r.title + u'|' + r.list + u'|' + (r.due ? QStringLiteral("due") : QString());
    return out;
}

QStringList titles(const QList<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << e.title;
    return out;
}

QList<CalendarEvent> eventsOf(EdsOrganizerStore &store, const QDateTime &from = {})
{
    const QDateTime today = DesktopCalendarStore::today();
    std::optional<QList<CalendarEvent>> answer;
    // The window runs from today to seven days on; from is passed through, and by default it is an
    // invalid date.
    store.events(today, today.addDays(7), from, [&](QList<CalendarEvent> found) { answer = std::move(found); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // If no answer comes, the wait's failure is recorded and an empty list is returned.
    return answer.value_or(QList<CalendarEvent>());
}

QList<Reminder> remindersOf(EdsOrganizerStore &store)
{
    std::optional<QList<Reminder>> answer;
    store.incompleteReminders([&](QList<Reminder> reminders) { answer = std::move(reminders); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(QList<Reminder>());
}

bool accessKnown(const EdsOrganizerStore &store)
{
    // Only the events kind is checked; the reminders kind is asserted separately once this turns
    // true.
    return store.access(OrganizerStore::Kind::events) != OrganizerStore::Access::notDetermined;
}

} // namespace

TEST(EdsOrganizerStore, ListsEventsAndToDosOfTheDesktopStoreAndCompletesThroughIt)
{
    DesktopCalendarStore desktop;
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";

    EdsOrganizerStore store(QTimeZone::utc());
    // Access is found out asynchronously after construction, so until then it reads not
    // determined.
    ASSERT_TRUE(waitUntil([&] { return accessKnown(store); }));
    EXPECT_EQ(store.access(OrganizerStore::Kind::events), OrganizerStore::Access::granted);
    EXPECT_EQ(store.access(OrganizerStore::Kind::reminders), OrganizerStore::Access::granted);

    QStringList listed;
    for (const CalendarEvent &e : eventsOf(store))
        listed << describe(e);
    // Sorted so the comparison does not depend on the order the store returns.
    listed.sort();
    const QDateTime today = DesktopCalendarStore::today();
    const auto at = [&](int days, int hours) { return today.addDays(days).addSecs(hours * 3600).toUTC().toString(Qt::ISODate); };
    // The calendar is named by its source; the daily series is expanded;
    // the hidden calendar and the account that cannot connect add nothing.
    EXPECT_EQ(listed.join(u'\n').toStdString(), QStringList({
                          QStringLiteral("Stand-up | Work | %1 | -").arg(at(2, 9)),
                          QStringLiteral("Stand-up | Work | %1 | -").arg(at(3, 9)),
                          QStringLiteral("Stand-up | Work | %1 | -").arg(at(4, 9)),
                          QStringLiteral("Team sync | Work | %1 | https://acme.zoom.us/j/1").arg(at(1, 10)),
                      }).join(u'\n').toStdString());

    QStringList open = describe(remindersOf(store));
    open.sort();
    // Only the two open to-dos of visible lists appear.
    EXPECT_EQ(open, QStringList({"milk-1|Buy milk|Errands|", "report-1|Send the report|Errands|due"}));

    const QDateTime when(QDate::currentDate(), QTime(8, 15), QTimeZone::utc());
    std::optional<Result<bool>> saved;
    // The callback gets a Result whose value tells whether the to-do was found and saved.
    store.completeReminder(QStringLiteral("report-1"), when, [&](Result<bool> r) { saved = r; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok()) << saved->error().message.toStdString();
    EXPECT_TRUE(saved->value());

    // The store shows it completed: gone from the open to-dos, and saved
    // with the fields sync tools compare.
    EXPECT_EQ(describe(remindersOf(store)), QStringList({"milk-1|Buy milk|Errands|"}));
    // Basic ISO form in UTC with a Z suffix, the form the COMPLETED and DTSTAMP lines are expected
    // to carry.
    const QByteArray stamp = when.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    // The backend writes its file later than the callback fires, so this waits up to 30 seconds
    // for the completed status to appear.
    ASSERT_TRUE(waitUntil([&] { return desktop.tasks().contains("STATUS:COMPLETED"); }, 30'000)) << desktop.tasks().constData();
    const QByteArray written = desktop.tasks();
    // The store stamps LAST-MODIFIED with its own time of saving.
    const QList<QByteArray> fields = {"COMPLETED:" + stamp, "PERCENT-COMPLETE:100", "DTSTAMP:" + stamp,
                                      "LAST-MODIFIED:", "SEQUENCE:3"};
    for (const QByteArray &line : fields)
        EXPECT_TRUE(written.contains(line)) << line.constData() << "\n" << written.constData();

    // An identifier no task list holds is not found; nor is a to-do of a
    // hidden list.
    for (const char *identifier : {"nobody", "cello-1"}) {
        // Cleared so the wait below sees this identifier's answer, not the previous one.
        saved.reset();
        store.completeReminder(QString::fromLatin1(identifier), when, [&](Result<bool> r) { saved = r; });
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(saved->ok()) << identifier;
        // Not finding the to-do is a successful call that returns false, not an error.
        EXPECT_FALSE(saved->value()) << identifier;
    }
}

TEST(EdsOrganizerStore, ASeriesEverySecondShowsItsOccurrencesFromTheWindowsStart)
{
    // Every second from midnight on; the calendar is read at 20:00, 72 000
    // occurrences in.
    const QDateTime today = DesktopCalendarStore::today();
    // Adds a local Ticks calendar whose single event repeats every second from midnight today.
    DesktopCalendarStore desktop([&](const tavlora::test::TempDir &home) {
        home.write(QStringLiteral("config/evolution/sources/tavlora-ticks.source"),
                   DesktopCalendarStore::localSource("Ticks", "Calendar"));
        home.write(QStringLiteral("data/evolution/calendar/tavlora-ticks/calendar.ics"),
                   DesktopCalendarStore::calendar({"UID:tick-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
                                                   + DesktopCalendarStore::stamp(today)
                                                   + "\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:Tick\r\n"}));
    });
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";

    EdsOrganizerStore store(QTimeZone::utc());
    QStringList ticks;
    // The from argument puts the window's start at 20:00 today.
    for (const CalendarEvent &e : eventsOf(store, today.addSecs(20 * 3600))) {
        if (e.calendar == QStringLiteral("Ticks"))
            ticks << e.start.toUTC().toString(Qt::ISODate);
    }
    ASSERT_FALSE(ticks.isEmpty());
    ticks.sort();
    // The first occurrence returned is the window's start itself.
    EXPECT_EQ(ticks.first().toStdString(), today.addSecs(20 * 3600).toUTC().toString(Qt::ISODate).toStdString());
    // From there the series is cut at IcsCalendar::maxOccurrencesPerSeries occurrences.
    EXPECT_EQ(ticks.size(), IcsCalendar::maxOccurrencesPerSeries);
}

TEST(EdsOrganizerStore, EventsAndToDosComeBackAfterTheStoresServicesRestart)
{
    DesktopCalendarStore desktop;
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";
    EdsOrganizerStore store(QTimeZone::utc());
    ASSERT_TRUE(titles(eventsOf(store)).contains(QStringLiteral("Team sync")));
    ASSERT_EQ(remindersOf(store).size(), 2);

    for (int round = 0; round < 2; ++round) {
        // Each round restarts the calendar services under the same store object.
        ASSERT_TRUE(desktop.restartServices()) << "round " << round;
        // Refreshing as the dashboard does, the store's items come back.
        EXPECT_TRUE(waitUntil([&] { return titles(eventsOf(store)).contains(QStringLiteral("Team sync")); }))
            << "round " << round;
        EXPECT_TRUE(waitUntil([&] { return remindersOf(store).size() == 2; })) << "round " << round;
    }
}

TEST(EdsOrganizerStore, LosingTheSessionBusDoesNotEndTheProcess)
{
    DesktopCalendarStore desktop;
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";
    EdsOrganizerStore store(QTimeZone::utc());
    ASSERT_FALSE(eventsOf(store).isEmpty());

    // The process's shared connection to the bus, which libecal uses. GLib
    // ends the process in its own handler of the connection's end, before
    // this one runs.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    bool ended = false;
    // Unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
    const auto noteEnd = +[](GDBusConnection *, gboolean, GError *, gpointer flag) { *static_cast<bool *>(flag) = true; };
    // Connected after the default handlers, so ended turning true shows the process outlived
    // GLib's own handling of closed.
    const gulong handler = g_signal_connect_after(bus, "closed", G_CALLBACK(noteEnd), &ended);
    desktop.stopBus();
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    // Disconnected before ended goes out of scope, since the handler holds its address.
    g_signal_handler_disconnect(bus, handler);
    g_object_unref(bus);

    // The store answers on, with nothing.
    EXPECT_TRUE(eventsOf(store).isEmpty());
    EXPECT_TRUE(remindersOf(store).isEmpty());
}

TEST(EdsOrganizerStore, WithoutTheStoreThereIsNoAccessAndNoWait)
{
    // A bus nobody answers on: the store is unavailable, and says so.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Nothing listens at this path.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    {
        // The store lives inside the block, so it is destroyed before the environment is restored.
        EdsOrganizerStore store(QTimeZone::utc());
        std::optional<Result<bool>> granted;
        store.requestAccess(OrganizerStore::Kind::events, [&](Result<bool> r) { granted = r; });
        ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
        ASSERT_TRUE(granted->ok());
        // An unreachable store gives a successful answer of false, and access then reads denied.
        EXPECT_FALSE(granted->value());
        EXPECT_EQ(store.access(OrganizerStore::Kind::events), OrganizerStore::Access::denied);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

TEST(EdsSession, ASessionBusThatCouldNotBeReachedIsAskedForAgainOnlyAfterAPause)
{
    // Looking for a bus that is not there can start dbus-launch from a copy
    // of the whole process: not at every refresh.
    int attempts = 0;
    // Starts at the clock's epoch and moves only as the steps add to it.
    std::chrono::steady_clock::time_point now;
    // EdsBusAccess is given the bus getter and the clock; the getter counts its calls and always
    // fails, and the clock returns now.
    EdsBusAccess access{[&](GCancellable *, GError **error) -> GDBusConnection * {
                            ++attempts;
                            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no bus here");
                            return nullptr;
                        },
                        [&] { return now; }};
    EdsSession session(QTimeZone::utc(), access);
    const std::chrono::seconds first = EdsSession::firstBusPause;
    struct Step {
        std::chrono::seconds later;
        int attempts;   // after asking for both kinds of source
    };
    // Each step adds its time to now. The first request makes one attempt, and requests up to one
    // second before firstBusPause make none. At firstBusPause a second attempt is made. The next
    // pause is twice as long, so the third attempt comes 2 × firstBusPause after the second.
    const std::vector<Step> steps = {
        {std::chrono::seconds(0), 1}, {first - std::chrono::seconds(1), 1}, {std::chrono::seconds(1), 2},
        {2 * first - std::chrono::seconds(1), 2}, {std::chrono::seconds(1), 3},
    };
    for (const Step &step : steps) {
        now += step.later;
        // Calendars and task lists share one bus attempt per step, and both return no sources
        // while the bus is missing.
        EXPECT_FALSE(session.sources(EdsSession::Kind::calendars, nullptr).has_value());
        EXPECT_FALSE(session.sources(EdsSession::Kind::taskLists, nullptr).has_value());
        EXPECT_EQ(attempts, step.attempts) << "at " << (now.time_since_epoch().count());
    }
}
