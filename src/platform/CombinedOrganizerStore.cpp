/*
 * Merges several organizer stores behind one interface by sending each query to the stores and
 * folding their answers together. A shared Gathering keeps one slot per store, indexed by the
 * store's position, and runs the merging callback only when every store has answered, so results
 * keep the stores' order whatever order the answers come in. Every merging callback first checks
 * the shared alive flag, so answers that arrive after the combined store is destroyed are dropped.
 * Reminder listing records which store gave each identifier, and completion tries that store
 * first, then the others one at a time until one saves or fails.
 */
#include "platform/CombinedOrganizerStore.h"

#include <QSet>

namespace tavlora {

namespace {

// Collects one answer per store and hands on all of them, in the stores'
// order, once the last has come.
template <typename T>
struct Gathering {
    // One slot per store, filled as answers come. Each is unwrapped with * only once left reaches
    // zero, so each store must call its slot exactly once.
    std::vector<std::optional<T>> answers;
    // The number of stores still to answer. When it reaches 0 the gathered list is handed on.
    size_t left = 0;
    std::function<void(std::vector<T>)> done;

    std::function<void(T)> slot(size_t index)
    {
        // Captures a raw this. The shared_ptr copy that gather puts in every per-store callback
        // keeps the Gathering alive until the last answer.
        return [this, index](T answer) {
            answers[index] = std::move(answer);
            // With 3 stores, left starts at 3. Answers arriving for stores 2, 0 and 1 fill
            // answers[2], [0] and [1], and only the third call sees 0 and builds the list in index
            // order 0, 1, 2.
            if (--left == 0) {
                std::vector<T> all;
                for (std::optional<T> &a : answers)
                    all.push_back(std::move(*a));
                done(std::move(all));
            }
        };
    }
};

// Asks every store through ask and calls done with their answers in store order once all have
// replied. A store may answer at once or later.
template <typename T>
void gather(const std::vector<OrganizerStore *> &stores, const std::function<void(OrganizerStore *, std::function<void(T)>)> &ask,
            std::function<void(std::vector<T>)> done)
{
    // With no stores no answer would ever come, so done is called at once with an empty list.
    if (stores.empty()) {
        done({});
        return;
    }
    auto gathering = std::make_shared<Gathering<T>>();
    gathering->answers.resize(stores.size());
    gathering->left = stores.size();
    gathering->done = std::move(done);
    // Each callback holds the shared gathering, so the gathering outlives this call until the
    // slowest store answers.
    for (size_t i = 0; i < stores.size(); ++i)
        ask(stores[i], [gathering, slot = gathering->slot(i)](T answer) { slot(std::move(answer)); });
}

} // namespace

CombinedOrganizerStore::CombinedOrganizerStore(std::vector<std::unique_ptr<OrganizerStore>> stores)
    : m_stores(std::move(stores))
{
}

CombinedOrganizerStore::~CombinedOrganizerStore()
{
    *m_alive = false;
}

OrganizerStore::Access CombinedOrganizerStore::access(Kind kind) const
{
    // Granted from any store wins at once. Otherwise notDetermined from any store beats denied, so
    // denied, notDetermined, denied gives notDetermined. With no stores the answer is denied.
    Access combined = Access::denied;
    for (const auto &store : m_stores) {
        const Access a = store->access(kind);
        if (a == Access::granted)
            return a;
        if (a == Access::notDetermined)
            combined = a;
    }
    return combined;
}

// Only stores that report granted right now are asked for items, in the order given to the
// constructor.
std::vector<OrganizerStore *> CombinedOrganizerStore::withAccess(Kind kind) const
{
    std::vector<OrganizerStore *> stores;
    for (const auto &store : m_stores) {
        if (store->access(kind) == Access::granted)
            stores.push_back(store.get());
    }
    return stores;
}

void CombinedOrganizerStore::requestAccess(Kind kind, AccessAnswer done)
{
    // Every store is asked here, including those that have not given access yet.
    std::vector<OrganizerStore *> all;
    for (const auto &store : m_stores)
        all.push_back(store.get());
    // Granted by any store is granted; an error counts only when no store
    // gave access.
    gather<Result<bool>>(
        all, [kind](OrganizerStore *store, std::function<void(Result<bool>)> answer) {
            store->requestAccess(kind, std::move(answer));
        },
        [alive = m_alive, done = std::move(done)](std::vector<Result<bool>> answers) {
            // The answer is dropped when the combined store is gone or nobody waits for it.
            if (!*alive || !done)
                return;
            // Only the first error in store order is kept, and it is used only if no store says
            // yes. For example, false, error E, true gives true; false, error E gives E; all false
            // gives false.
            std::optional<Error> error;
            for (const Result<bool> &a : answers) {
                if (a.ok() && a.value()) {
                    done(true);
                    return;
                }
                if (!a.ok() && !error)
                    error = a.error();
            }
            if (error)
                done(*error);
            else
                done(false);
        });
}

void CombinedOrganizerStore::events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done)
{
    gather<QList<CalendarEvent>>(
        withAccess(Kind::events),
        [start, end, from](OrganizerStore *store, std::function<void(QList<CalendarEvent>)> answer) {
            store->events(start, end, from, std::move(answer));
        },
        [alive = m_alive, done = std::move(done)](std::vector<QList<CalendarEvent>> answers) {
            if (!*alive || !done)
                return;
            QList<CalendarEvent> all;
            // Keys of events from earlier stores. The key is (identifier, start in ms), so events
            // sharing an identifier but starting at different times are all kept.
            QSet<std::pair<QString, qint64>> listed;
            for (const QList<CalendarEvent> &events : answers) {
                // This store's keys join listed only after the whole store is read. Repeats within
                // one store are all kept; only repeats across stores are dropped.
                QSet<std::pair<QString, qint64>> mine;
                for (const CalendarEvent &e : events) {
                    const std::pair<QString, qint64> key{e.identifier, e.start.toMSecsSinceEpoch()};
                    // An event without an identifier is never treated as a repeat.
                    if (!e.identifier.isEmpty() && listed.contains(key))
                        continue;
                    mine.insert(key);
                    all << e;
                }
                listed.unite(mine);
            }
            done(all);
        });
}

void CombinedOrganizerStore::incompleteReminders(Reminders done)
{
    // Kept for the merging callback, where answers[i] comes from stores[i].
    const std::vector<OrganizerStore *> stores = withAccess(Kind::reminders);
    gather<QList<Reminder>>(
        stores, [](OrganizerStore *store, std::function<void(QList<Reminder>)> answer) {
            store->incompleteReminders(std::move(answer));
        },
        [this, alive = m_alive, stores, done = std::move(done)](std::vector<QList<Reminder>> answers) {
            if (!*alive)
                return;
            QList<Reminder> all;
            // Rebuilt on every listing, so it describes only the latest one. The first store in
            // order to list an identifier owns it, and later copies are dropped.
            m_listedBy.clear();
            for (size_t i = 0; i < answers.size(); ++i) {
                for (const Reminder &r : answers[i]) {
                    if (m_listedBy.contains(r.identifier))
                        continue;
                    m_listedBy.insert(r.identifier, stores[i]);
                    all << r;
                }
            }
            if (done)
                done(all);
        });
}

void CombinedOrganizerStore::completeReminder(const QString &identifier, const QDateTime &when, Saved done)
{
    // The store that listed it first, then the others that give access.
    auto order = std::make_shared<std::vector<OrganizerStore *>>();
    // value() gives null for an identifier missing from the latest listing; then only the stores
    // with access are tried.
    if (OrganizerStore *listed = m_listedBy.value(identifier))
        order->push_back(listed);
    // Skips the store already placed first, so no store is asked twice.
    for (OrganizerStore *store : withAccess(Kind::reminders)) {
        if (std::find(order->begin(), order->end(), store) == order->end())
            order->push_back(store);
    }
    completeFrom(order, 0, identifier, when, std::move(done));
}

// Tries order[next] and moves on only when that store answers ok(false). An error or ok(true) ends
// the search, and running past the last store gives done false.
void CombinedOrganizerStore::completeFrom(std::shared_ptr<std::vector<OrganizerStore *>> order, size_t next,
                                          QString identifier, QDateTime when, Saved done)
{
    if (next >= order->size()) {
        if (done)
            done(false);
        return;
    }
    OrganizerStore *store = (*order)[next];
    store->completeReminder(identifier, when, [this, alive = m_alive, order, next, identifier, when,
                                               done = std::move(done)](Result<bool> saved) {
        if (!*alive)
            return;
        // An error is passed on as is, without trying the remaining stores.
        if (!saved.ok() || saved.value()) {
            if (done)
                done(saved);
            return;
        }
        // Runs again from the store's callback, so the order list and the copies of identifier and
        // when travel in the capture.
        completeFrom(order, next + 1, identifier, when, done);
    });
}

} // namespace tavlora
