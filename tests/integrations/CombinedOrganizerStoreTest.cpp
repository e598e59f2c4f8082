/*
 * Checks a store that combines several organizer stores: it reports access when any part has it,
 * merges events and reminders from the parts that have access, and sends a completion to the store
 * that listed the reminder. Each test builds two fake parts whose answers wait in a pending queue
 * until `answerAll` releases them, so the combined store's callbacks run only then. The combined
 * store owns both fakes. The test keeps raw pointers to them to script answers and to read the
 * calls each one recorded.
 */
#include "platform/CombinedOrganizerStore.h"

#include "FakeOrganizerStore.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::FakeOrganizerStore;

namespace {

// A fixed UTC instant, so event times and the queried window do not depend on the machine's zone
// or clock.
const QDateTime nine(QDate(2026, 3, 26), QTime(9, 0), QTimeZone::utc());

// Builds a half-hour event on `nine`'s date whose title is its identifier: hour 11 gives 11:00 to
// 11:30 UTC, as `start` plus 1800 seconds.
CalendarEvent event(const QString &id, const QString &calendar, int hour)
{
    CalendarEvent e;
    e.identifier = id;
    e.title = id;
    e.calendar = calendar;
    e.start = QDateTime(nine.date(), QTime(hour, 0), QTimeZone::utc());
    e.end = e.start.addSecs(1800);
    return e;
}

// The desktop's store and the folders, each a fake.
struct Stores {
    FakeOrganizerStore *desktop = nullptr;
    FakeOrganizerStore *folders = nullptr;
    std::unique_ptr<CombinedOrganizerStore> combined;

    // The raw pointers are taken before the unique_ptrs move into the list, and they stay valid
    // while `combined` lives. The desktop store is first in the list, and the merged results below
    // follow that order.
    Stores()
    {
        auto a = std::make_unique<FakeOrganizerStore>();
        auto b = std::make_unique<FakeOrganizerStore>();
        desktop = a.get();
        folders = b.get();
        std::vector<std::unique_ptr<OrganizerStore>> list;
        list.push_back(std::move(a));
        list.push_back(std::move(b));
        combined = std::make_unique<CombinedOrganizerStore>(std::move(list));
    }

    // Loops because answering one store can queue more work on either store, such as a completion
    // passed on to the next store after the first answered false. Each fake's own `answerAll`
    // drains only its own queue.
    void answerAll()
    {
        while (!desktop->pending.isEmpty() || !folders->pending.isEmpty()) {
            desktop->answerAll();
            folders->answerAll();
        }
    }
};

} // namespace

TEST(CombinedOrganizerStore, AccessIsGivenByAnyStore)
{
    using Access = OrganizerStore::Access;
    struct Case {
        Access desktop;
        Access folders;
        Access combined;
    };
    // Any grant gives granted, whichever store holds it; notDetermined beside denied stays
    // notDetermined; denied everywhere is denied.
    const Case cases[] = {
        {Access::denied, Access::denied, Access::denied},
        {Access::granted, Access::denied, Access::granted},
        {Access::denied, Access::granted, Access::granted},
        {Access::notDetermined, Access::denied, Access::notDetermined},
    };
    for (const Case &c : cases) {
        // A fresh pair for each row, so no access setting carries over to the next case.
        Stores stores;
        stores.desktop->eventAccess = c.desktop;
        stores.folders->eventAccess = c.folders;
        EXPECT_EQ(stores.combined->access(OrganizerStore::Kind::events), c.combined);
    }

    // Asking: granted by one is granted; an error counts only without it.
    Stores stores;
    // The desktop fails and the folders grant, so the combined answer is ok and true. Next, the
    // folders refuse, so nothing grants and the desktop's error is what comes back.
    stores.desktop->accessAnswer = Error{QStringLiteral("bus is gone")};
    stores.folders->accessAnswer = true;
    std::optional<Result<bool>> answer;
    stores.combined->requestAccess(OrganizerStore::Kind::events, [&](Result<bool> r) { answer = r; });
    stores.answerAll();
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value());
    stores.folders->accessAnswer = false;
    stores.combined->requestAccess(OrganizerStore::Kind::events, [&](Result<bool> r) { answer = r; });
    stores.answerAll();
    // `answer` still holds the first result, so this only passes if the second callback really
    // overwrote it.
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().message, "bus is gone");
}

TEST(CombinedOrganizerStore, MergesItemsOfStoresWithAccessListingSharedOnesOnce)
{
    Stores stores;
    // "shared" is in both stores under different calendar names; the merge keeps the desktop's
    // copy, from the store listed first.
    stores.desktop->storedEvents = {event("a", "Work", 10), event("shared", "Work", 11)};
    stores.folders->storedEvents = {event("shared", "work (synced)", 11), event("b", "Home", 9)};
    stores.desktop->storedReminders = {{"r1", "Call", "Errands", {}}, {"both", "Pay", "Errands", {}}};
    stores.folders->storedReminders = {{"both", "Pay", "synced", {}}, {"r2", "Read", "Home", {}}};

    std::optional<QList<CalendarEvent>> events;
    stores.combined->events(nine, nine.addDays(7), nine, [&](QList<CalendarEvent> e) { events = e; });
    stores.answerAll();
    ASSERT_TRUE(events);
    QStringList seen;
    for (const CalendarEvent &e : *events)
        seen << e.identifier + u'@' + e.calendar;
    // The order is store order, not time order: b at 9:00 comes after the desktop's events.
    EXPECT_EQ(seen, QStringList({"a@Work", "shared@Work", "b@Home"}));
    // The `from` argument reaches each part unchanged.
    EXPECT_EQ(stores.folders->windowFrom, nine);

    std::optional<QList<Reminder>> reminders;
    stores.combined->incompleteReminders([&](QList<Reminder> r) { reminders = r; });
    stores.answerAll();
    ASSERT_TRUE(reminders);
    QStringList ids;
    for (const Reminder &r : *reminders)
        ids << r.identifier + u'@' + r.list;
    // Reminders merge by identifier alone too: "both" keeps the desktop's list name "Errands".
    EXPECT_EQ(ids, QStringList({"r1@Errands", "both@Errands", "r2@Home"}));

    // A store without access is not asked.
    stores.desktop->eventAccess = OrganizerStore::Access::denied;
    // Cleared so the emptiness check sees only the request below.
    stores.desktop->calls.clear();
    stores.combined->events(nine, nine.addDays(7), nine, [&](QList<CalendarEvent> e) { events = e; });
    stores.answerAll();
    EXPECT_TRUE(stores.desktop->calls.isEmpty());
    // Only the folders' two events remain: "shared" and "b".
    EXPECT_EQ(events->size(), 2);
}

TEST(CombinedOrganizerStore, CompletesInTheStoreThatListedTheReminderThenTheOthers)
{
    Stores stores;
    stores.folders->storedReminders = {{"r2", "Read", "Home", {}}};
    // An empty callback: this listing only makes the combined store note which store listed "r2".
    stores.combined->incompleteReminders({});
    stores.answerAll();

    // Returns `false` when no answer came, after the EXPECT has already flagged that.
    const auto complete = [&](const QString &id) {
        std::optional<Result<bool>> saved;
        stores.combined->completeReminder(id, nine, [&](Result<bool> r) { saved = r; });
        stores.answerAll();
        EXPECT_TRUE(saved);
        return saved.value_or(Result<bool>(false));
    };
    stores.desktop->calls.clear();
    // "r2" came from the folders, so the desktop is not asked.
    EXPECT_TRUE(complete(QStringLiteral("r2")).value());
    EXPECT_TRUE(stores.desktop->calls.isEmpty());
    EXPECT_EQ(stores.folders->calls.last(), "complete r2");

    // Not listed: each store in turn until one has it.
    stores.desktop->saveAnswer = false;
    stores.folders->calls.clear();
    EXPECT_TRUE(complete(QStringLiteral("other")).value());
    EXPECT_EQ(stores.desktop->calls.last(), "complete other");
    EXPECT_EQ(stores.folders->calls, QStringList({"complete other"}));

    stores.folders->saveAnswer = false;
    // Both stores answer false, so the combined answer is an ok false rather than an error.
    EXPECT_FALSE(complete(QStringLiteral("nobody")).value());

    // A failed save is passed on, not tried elsewhere.
    stores.desktop->saveAnswer = Error{QStringLiteral("disk full")};
    stores.folders->calls.clear();
    const Result<bool> failed = complete(QStringLiteral("x"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "disk full");
    EXPECT_TRUE(stores.folders->calls.isEmpty());
}
