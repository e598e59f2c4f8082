/*
 * Drives OrganizerStoreService against a FakeOrganizerStore that records each request in calls and
 * holds its answers until answerAll, or a taken pending entry, runs them. ManualTime pins the
 * clock to a Thursday morning in Berlin. The tests check the JSON published through calendarState
 * and remindersState, access requests that come before reads, the event window, sorting and caps,
 * and joining meeting links through FakeUrlOpener. They also check the order in which overlapping
 * saves and fetches settle. The fixture keeps a raw pointer to the fake after handing ownership to
 * the service, and it counts changed signals.
 */
#include "integrations/OrganizerStoreService.h"
#include "platform/HostSettings.h"
#include "support/ManualTime.h"

#include "FakeOrganizerStore.h"
#include "FakeUrlOpener.h"
#include "QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::FakeOrganizerStore;
using tavlora::test::FakeUrlOpener;
using tavlora::test::ManualTime;

namespace {

// The service and the expected dates share this zone, so day starts and the summer-time jump are
// Berlin's.
const QTimeZone berlin("Europe/Berlin");

// Thursday 26 March 2026, 09:00 in Berlin, three days before summer time.
const QDateTime thursday(QDate(2026, 3, 26), QTime(9, 0), berlin);

// An event titled with its identifier, in the Work calendar, lasting minutes from start (30 by
// default).
CalendarEvent event(const QString &id, const QDateTime &start, qint64 minutes = 30)
{
    CalendarEvent e;
    e.identifier = id;
    e.title = id;
    e.calendar = QStringLiteral("Work");
    e.start = start;
    e.end = start.addSecs(minutes * 60);
    return e;
}

// id fills both of the first two fields; leaving due empty makes an undated reminder.
Reminder reminder(const QString &id, std::optional<QDateTime> due = std::nullopt)
{
    return Reminder{id, id, QStringLiteral("Inbox"), due};
}

// Reads one key from each JSON object as text, so booleans come out as "true"/"false".
QStringList field(const QJsonArray &array, const QString &key)
{
    QStringList out;
    for (const QJsonValue &v : array)
        out << v[key].toVariant().toString();
    return out;
}

class OrganizerStoreServiceTest : public ::testing::Test {
protected:
    // 09:00 CET is 08:00 UTC. store is taken from the fake before std::move hands the fake to the
    // service, so tests can still reach it.
    OrganizerStoreServiceTest()
        : time(thursday.toUTC())
    {
        auto fake = std::make_unique<FakeOrganizerStore>();
        store = fake.get();
        service = std::make_unique<OrganizerStoreService>(std::move(fake), time, HostSettings().meetingDomains,
                                                          &opener, berlin);
        QObject::connect(service.get(), &OrganizerService::changed, [this] { ++changes; });
    }

    // Starts a refresh, lets the fake answer everything queued, and expects the completion to have
    // run by then.
    void refresh(OrganizerService::Items items)
    {
        bool done = false;
        service->refresh(items, [&] { done = true; });
        store->answerAll();
        EXPECT_TRUE(done);
    }

    // Settles the fake and returns what the command reported; if nothing was reported it fails the
    // expectation and returns a "no answer" error, so the test can go on.
    Result<void> run(const std::function<void(Completion)> &command)
    {
        std::optional<Result<void>> outcome;
        command([&](Result<void> r) { outcome = r; });
        store->answerAll();
        EXPECT_TRUE(outcome);
        return outcome.value_or(Result<void>(Error{QStringLiteral("no answer")}));
    }

    QJsonArray events() const { return service->calendarState()[QStringLiteral("events")].toArray(); }
    QJsonArray items() const { return service->remindersState()[QStringLiteral("items")].toArray(); }

    ManualTime time;
    FakeUrlOpener opener;
    FakeOrganizerStore *store = nullptr;
    std::unique_ptr<OrganizerStoreService> service;
    int changes = 0;
};

} // namespace

// Nothing read yet says nothing, rather than "not connected".
TEST_F(OrganizerStoreServiceTest, StartsKnowingNothingAndAsksForNothing)
{
    EXPECT_EQ(service->calendarState(), QJsonObject());
    EXPECT_EQ(service->remindersState(), QJsonObject());
    EXPECT_TRUE(store->calls.isEmpty());
}

TEST_F(OrganizerStoreServiceTest, WithoutAccessTheListsAreEmptyButPresent)
{
    store->eventAccess = OrganizerStore::Access::denied;
    store->reminderAccess = OrganizerStore::Access::denied;
    store->storedEvents = {event(QStringLiteral("a"), thursday.addSecs(3600))};
    refresh(OrganizerService::Items::events);
    refresh(OrganizerService::Items::reminders);
    EXPECT_EQ(service->calendarState(), QJsonObject({{"authorized", false}, {"events", QJsonArray()}}));
    EXPECT_EQ(service->remindersState(), QJsonObject({{"authorized", false}, {"items", QJsonArray()}}));
    EXPECT_EQ(changes, 2);
    // Denied access gives authorized false with empty arrays and one change per refresh, and the
    // store is neither asked again nor read.
    EXPECT_TRUE(store->calls.isEmpty());
}

// A store that has not looked yet (the desktop's calendar service just
// after start) is asked first; until it answers the state stays unknown,
// and then it is what the store found.
TEST_F(OrganizerStoreServiceTest, AStoreThatHasNotLookedYetIsAskedBeforeTheStateSaysAnything)
{
    using Access = OrganizerStore::Access;
    // A store still undecided after answering counts as unauthorized. The expected id joins the
    // identifier with the start in seconds: 10:00 in Berlin is 09:00 UTC, 1774512000 + 3600.
    const struct {
        const char *what;
        Access found;
        QJsonObject state;
    } cases[] = {
        {"calendars found", Access::granted,
         {{"authorized", true}, {"events", QJsonArray{QJsonObject{{"id", "a-1774515600.0"}, {"title", "a"},
                                                                  {"calendar", "Work"}, {"start", 1774515600000.0},
                                                                  {"end", 1774517400000.0}, {"allDay", false},
                                                                  {"joinable", false}}}}}},
        {"none found", Access::denied, {{"authorized", false}, {"events", QJsonArray()}}},
        {"still not looked", Access::notDetermined, {{"authorized", false}, {"events", QJsonArray()}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_unique<FakeOrganizerStore>();
        FakeOrganizerStore &undetermined = *fake;
        undetermined.eventAccess = Access::notDetermined;
        undetermined.storedEvents = {event(QStringLiteral("a"), thursday.addSecs(3600))};
        // Each case gets its own service, with no meeting domains and no opener, so every case
        // starts from a notDetermined store.
        OrganizerStoreService fresh(std::move(fake), time, {}, nullptr, berlin);
        int news = 0;
        QObject::connect(&fresh, &OrganizerService::changed, [&] { ++news; });
        bool done = false;
        fresh.refresh(OrganizerService::Items::events, [&] { done = true; });
        // Only the access request is made, and until it is answered there is no state and no
        // change signal.
        EXPECT_EQ(undetermined.calls, QStringList{"request events"});
        EXPECT_EQ(fresh.calendarState(), QJsonObject());
        EXPECT_EQ(news, 0);
        // The fake's answer reads the access as set here. The one answerAll also settles the read
        // that follows a grant, since the event is in the state afterwards.
        undetermined.eventAccess = c.found;
        undetermined.answerAll();
        EXPECT_TRUE(done);
        EXPECT_EQ(fresh.calendarState(), c.state);
        EXPECT_EQ(news, 1);
    }
}

// Thursday 09:00 CET is 08:00 UTC and 2 April 09:00 CEST is 07:00 UTC, so the end is seven
// calendar days on, not 168 hours.
TEST_F(OrganizerStoreServiceTest, WindowRunsFromTheStartOfTodayToSevenCalendarDaysOn)
{
    refresh(OrganizerService::Items::events);
    // The window opens at Berlin midnight of today, not at the current time.
    EXPECT_EQ(store->windowStart, QDateTime(QDate(2026, 3, 26), QTime(0, 0), berlin));
    // Summer time begins on the way: seven days on is 09:00 in Berlin
    // again, 23 hours short of 7 × 24.
    EXPECT_EQ(store->windowEnd.toUTC(), QDateTime(QDate(2026, 4, 2), QTime(7, 0), QTimeZone::utc()));
    // Events that have ended are not wanted.
    EXPECT_EQ(store->windowFrom, thursday);
}

TEST_F(OrganizerStoreServiceTest, KeepsRunningEventsSortsStablyAndKeepsThirty)
{
    CalendarEvent ended = event(QStringLiteral("ended"), thursday.addSecs(-31 * 60));   // ended a minute ago
    CalendarEvent running = event(QStringLiteral("running"), thursday.addSecs(-10 * 60));
    // It ends exactly at 09:00, the current time, and is still kept.
    CalendarEvent endsNow = event(QStringLiteral("endsNow"), thursday.addSecs(-30 * 60));
    // Starts at Berlin midnight and lasts 24 hours, so it sorts first.
    CalendarEvent allDay = event(QStringLiteral("allDay"), QDateTime(thursday.date(), QTime(0, 0), berlin), 24 * 60);
    allDay.allDay = true;
    QList<CalendarEvent> list;
    // e30 down to e01, each starting i hours from now, so the store's order is the reverse of
    // start order.
    for (int i = 30; i >= 1; --i)
        list << event(QStringLiteral("e%1").arg(i, 2, 10, QChar(u'0')), thursday.addSecs(i * 3600));
    // Same start as e01: after it in the store's order, and so after it here.
    list.insert(0, event(QStringLiteral("twin"), thursday.addSecs(3600)));
    list << ended << running << endsNow << allDay;
    store->storedEvents = list;

    refresh(OrganizerService::Items::events);
    const QStringList titles = field(events(), QStringLiteral("title"));
    // 34 events less the ended one leave 33. Sorted by start they run allDay, endsNow, running,
    // twin, e01…e30, and keeping 30 cuts after e26.
    ASSERT_EQ(titles.size(), 30);
    // twin stays ahead of e01 because it was first in the store's list and equal starts keep that
    // order.
    EXPECT_EQ(titles.mid(0, 6), QStringList({"allDay", "endsNow", "running", "twin", "e01", "e02"}));
    EXPECT_EQ(titles.last(), "e26");
    EXPECT_FALSE(titles.contains("ended"));
    // A read with granted access reports authorized true, and one refresh emits one change.
    EXPECT_EQ(service->calendarState()[QStringLiteral("authorized")], true);
    EXPECT_EQ(changes, 1);

    const QJsonObject first = events()[0].toObject();
    // Start and end are milliseconds since the epoch as doubles. The id is taken from the result,
    // since its text is checked in EventIDText.
    EXPECT_EQ(first, QJsonObject({{"id", first["id"]},
                                  {"title", "allDay"},
                                  {"calendar", "Work"},
                                  {"start", double(allDay.start.toMSecsSinceEpoch())},
                                  {"end", double(allDay.end.toMSecsSinceEpoch())},
                                  {"allDay", true},
                                  {"joinable", false}}));
}

// An id joins the identifier, a hyphen and the start in seconds since the epoch. Trailing zeros go
// but one decimal stays, so 1500 ms before the epoch gives "x--1.5", and an empty identifier
// leaves a leading hyphen.
TEST_F(OrganizerStoreServiceTest, EventIDText)
{
    struct Case {
        const char *identifier;
        qint64 ms;
        const char *id;
    };
    const Case cases[] = {
        {"abc", 1'774'512'000'000, "abc-1774512000.0"},
        {"abc", 1'774'512'000'500, "abc-1774512000.5"},
        {"abc", 1'774'512'000'123, "abc-1774512000.123"},
        {"", 1'774'512'000'000, "-1774512000.0"},
        {"x", 0, "x-0.0"},
        {"x", -1'500, "x--1.5"},
    };
    for (const Case &c : cases) {
        CalendarEvent e;
        e.identifier = QString::fromLatin1(c.identifier);
        e.start = QDateTime::fromMSecsSinceEpoch(c.ms, QTimeZone::utc());
        EXPECT_EQ(OrganizerStoreService::eventID(e), QString::fromLatin1(c.id)) << c.id;
    }
}

TEST_F(OrganizerStoreServiceTest, UntitledItemsAndOccurrencesOfOneSeries)
{
    CalendarEvent first = event(QStringLiteral("series"), thursday.addSecs(3600));
    CalendarEvent second = event(QStringLiteral("series"), thursday.addDays(1));
    first.title.clear();
    store->storedEvents = {first, second};
    refresh(OrganizerService::Items::events);
    const QStringList ids = field(events(), QStringLiteral("id"));
    EXPECT_EQ(ids.size(), 2);
    // Same identifier, a day apart: the start carried in the id keeps the occurrences distinct.
    EXPECT_NE(ids[0], ids[1]);
    // An empty title is published as "Untitled event".
    EXPECT_EQ(field(events(), QStringLiteral("title")), QStringList({"Untitled event", "series"}));
}

TEST_F(OrganizerStoreServiceTest, MeetingLinksMakeEventsJoinable)
{
    CalendarEvent zoom = event(QStringLiteral("zoom"), thursday.addSecs(3600));
    // An https link on a subdomain of a meeting domain makes the event joinable.
    zoom.notes = QStringLiteral("Join: https://acme.zoom.us/j/1?pwd=x");
    CalendarEvent plain = event(QStringLiteral("plain"), thursday.addSecs(2 * 3600));
    // Plain http does not count, and neither does a host that merely ends in the domain's letters.
    plain.notes = QStringLiteral("Join: http://zoom.us/j/1");
    plain.location = QStringLiteral("https://evilzoom.us/j/1");
    CalendarEvent both = event(QStringLiteral("both"), thursday.addSecs(3 * 3600));
    // Links in both url and notes: joining opens the url's link, as opener.opened shows.
    both.url = QStringLiteral("https://meet.google.com/abc-defg-hij");
    both.location = QStringLiteral("Room 4");
    both.notes = QStringLiteral("https://zoom.us/j/9");
    CalendarEvent bare = event(QStringLiteral("bare"), thursday.addSecs(4 * 3600));
    store->storedEvents = {zoom, plain, both, bare};
    refresh(OrganizerService::Items::events);
    // The values follow start order: zoom, plain, both, bare.
    EXPECT_EQ(field(events(), QStringLiteral("joinable")), QStringList({"true", "false", "true", "false"}));

    const QStringList ids = field(events(), QStringLiteral("id"));
    EXPECT_TRUE(service->join(ids[0]).ok());
    EXPECT_TRUE(service->join(ids[2]).ok());
    EXPECT_EQ(opener.opened, QList<QUrl>({QUrl(QStringLiteral("https://acme.zoom.us/j/1?pwd=x")),
                                          QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))}));

    // Unjoinable, empty and never-listed ids all fail with the same message.
    for (const QString &id : {ids[1], ids[3], QString(), QStringLiteral("never-listed")}) {
        const Result<void> r = service->join(id);
        ASSERT_FALSE(r.ok()) << id.toStdString();
        EXPECT_EQ(r.error().message, "Meeting link is unavailable");
    }

    // A handler that gives up after it started: the widget was answered,
    // the user hears why.
    QStringList toLater;
    QObject::connect(service.get(), &OrganizerService::failedLater, [&](const QString &m) { toLater << m; });
    // The opener accepts the link and fails afterwards. join still succeeds, and the reason
    // arrives through failedLater with a prefix.
    opener.lateFailure = QStringLiteral("No application is registered (gio ended with exit status 3)");
    EXPECT_TRUE(service->join(ids[0]).ok());
    EXPECT_EQ(toLater, QStringList{"Couldn’t open the meeting link: No application is registered "
                                   "(gio ended with exit status 3)"});
    opener.lateFailure.reset();

    // A handler that does not take the link is reported.
    opener.works = false;
    const Result<void> failed = service->join(ids[0]);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "Meeting link could not be opened");

    // Losing access keeps the links of the last list shown.
    store->eventAccess = OrganizerStore::Access::denied;
    refresh(OrganizerService::Items::events);
    opener.works = true;
    EXPECT_TRUE(service->join(ids[0]).ok());
}

TEST_F(OrganizerStoreServiceTest, RemindersSortByTheDueDateShownUndatedLastAndKeepFifty)
{
    QList<Reminder> list;
    // 49 undated reminders come first in the store's list, then three dated ones.
    for (int i = 0; i < 49; ++i)
        list << reminder(QStringLiteral("undated%1").arg(i));
    list << reminder(QStringLiteral("later"), thursday.addDays(2)) << reminder(QStringLiteral("sooner"), thursday)
         << reminder(QStringLiteral("alsoLater"), thursday.addDays(2));
    store->storedReminders = list;
    refresh(OrganizerService::Items::reminders);

    // 52 reminders are capped at 50. sooner, later and alsoLater lead, with equal due dates
    // keeping store order, then undated0…undated46, so undated47 and undated48 are dropped.
    ASSERT_EQ(items().size(), 50);
    EXPECT_EQ(field(items(), QStringLiteral("id")).mid(0, 4),
              QStringList({"sooner", "later", "alsoLater", "undated0"}));
    // Reminder JSON carries id, title, list, and due in milliseconds since the epoch.
    EXPECT_EQ(items()[0].toObject(), QJsonObject({{"id", "sooner"},
                                                  {"title", "sooner"},
                                                  {"list", "Inbox"},
                                                  {"due", double(thursday.toMSecsSinceEpoch())}}));
    EXPECT_TRUE(items()[49].toObject()[QStringLiteral("due")].isNull());
    // An undated reminder keeps a due key holding null rather than leaving the key out.
    EXPECT_TRUE(items()[49].toObject().contains(QStringLiteral("due")));
}

TEST_F(OrganizerStoreServiceTest, TwoRemindersRefreshesBackToBackFetchOnce)
{
    store->storedReminders = {reminder(QString())};
    int done = 0;
    service->refresh(OrganizerService::Items::reminders, [&] { ++done; });
    // This call arrives while the first fetch is still pending.
    service->refresh(OrganizerService::Items::reminders, [&] { ++done; });
    EXPECT_EQ(done, 1);   // the second returns at once
    store->answerAll();
    EXPECT_EQ(done, 2);
    // Both callbacks ran after a single read and a single change.
    EXPECT_EQ(store->calls, QStringList({"reminders"}));
    // An empty title is published as "Untitled reminder".
    EXPECT_EQ(field(items(), QStringLiteral("title")), QStringList({"Untitled reminder"}));
    EXPECT_EQ(changes, 1);
}

TEST_F(OrganizerStoreServiceTest, AuthorizeAsksThenRefreshes)
{
    store->storedEvents = {event(QStringLiteral("a"), thursday.addSecs(3600))};
    EXPECT_TRUE(run([&](Completion c) { service->authorize(OrganizerService::Items::events, c); }).ok());
    // Access is requested, then the events are read.
    EXPECT_EQ(store->calls, QStringList({"request events", "events"}));
    EXPECT_EQ(events().size(), 1);

    store->calls.clear();
    // A false answer to the access request becomes the no-calendars message.
    store->accessAnswer = false;
    Result<void> r = run([&](Completion c) { service->authorize(OrganizerService::Items::reminders, c); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "No calendars found. Add an account in your calendar app, or put .ics files in ~/.local/share/calendars.");

    store->accessAnswer = Error::fileSystem(QStringLiteral("Input/output error"));
    r = run([&](Completion c) { service->authorize(OrganizerService::Items::reminders, c); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::fileSystem(QStringLiteral("Input/output error")));
    // Neither failure is followed by a read; only the two access requests reach the store.
    EXPECT_EQ(store->calls, QStringList({"request reminders", "request reminders"}));
}

TEST_F(OrganizerStoreServiceTest, CompleteSavesThenRefreshes)
{
    store->storedReminders = {reminder(QStringLiteral("r1"))};
    EXPECT_TRUE(run([&](Completion c) { service->complete(QStringLiteral("r1"), c); }).ok());
    // The save comes first, then a fresh read of the reminders.
    EXPECT_EQ(store->calls, QStringList({"complete r1", "reminders"}));
    // The store is given the clock's current time as the completion time.
    EXPECT_EQ(store->completedAt, thursday);
    EXPECT_EQ(items().size(), 1);

    struct Case {
        const char *name;
        OrganizerStore::Access access;
        QString id;
        Result<bool> saved;
        Error error;
        QStringList calls;
    };
    const Error unavailable{QStringLiteral("Reminder is unavailable")};
    const Error diskFull = Error::fileSystem(QStringLiteral("No space left on device"));
    // Denied access and an empty id fail before reaching the store. A save answered with false
    // gives the same error, and a save error is passed through as it is. No case is followed by a
    // read.
    const Case cases[] = {
        {"no access", OrganizerStore::Access::denied, QStringLiteral("r1"), true, unavailable, {}},
        {"empty id", OrganizerStore::Access::granted, QString(), true, unavailable, {}},
        {"no such reminder", OrganizerStore::Access::granted, QStringLiteral("zz"), false, unavailable,
         {"complete zz"}},
        {"save fails", OrganizerStore::Access::granted, QStringLiteral("r1"), diskFull, diskFull, {"complete r1"}},
    };
    for (const Case &c : cases) {
        store->calls.clear();
        store->reminderAccess = c.access;
        store->saveAnswer = c.saved;
        const Result<void> r = run([&](Completion done) { service->complete(c.id, done); });
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_EQ(store->calls, c.calls) << c.name;
    }
}

TEST_F(OrganizerStoreServiceTest, CompletingDuringAFetchReadsAgainAfterIt)
{
    store->storedReminders = {reminder(QStringLiteral("r1"))};
    // An empty completion is accepted; this fetch is the first entry in store->pending.
    service->refresh(OrganizerService::Items::reminders, {});
    std::optional<Result<void>> outcome;
    // The save is queued as the second entry.
    service->complete(QStringLiteral("r1"), [&](Result<void> r) { outcome = r; });
    // The save ends first; the fetch that began before it answers with the
    // old list afterwards.
    store->pending.takeAt(1)();
    store->pending.takeFirst()();
    EXPECT_EQ(items().size(), 1);
    // The completion waits for a read that starts after the save, not the one that was already in
    // flight.
    EXPECT_FALSE(outcome);
    store->storedReminders.clear();
    // Emptying the list tells the second read apart from the first; answerAll delivers it.
    store->answerAll();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(store->calls, QStringList({"reminders", "complete r1", "reminders"}));
    EXPECT_TRUE(items().isEmpty());
}
