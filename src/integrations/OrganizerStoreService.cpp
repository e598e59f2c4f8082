/*
 * Implements OrganizerService on top of an OrganizerStore. It reads events and reminders
 * asynchronously, turns them into the "calendar" and "reminders" JSON states, and opens meeting
 * links. refresh first settles undetermined access. refreshEvents or refreshReminders then start
 * one store read at a time and queue Done callbacks, which storeEvents or storeReminders answer
 * together after publishing the state and emitting changed. Meeting links are resolved when events
 * are stored and kept in m_joins by event id, so join opens only links from the latest listing.
 * Store callbacks hold a QPointer and do nothing once the service is gone.
 */
#include "integrations/OrganizerStoreService.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <charconv>

namespace tavlora {

const QString OrganizerStoreService::notGranted =
    QStringLiteral("No calendars found. Add an account in your calendar app, or put .ics files in ~/.local/share/calendars.");
const QString OrganizerStoreService::linkUnavailable = QStringLiteral("Meeting link is unavailable");
const QString OrganizerStoreService::linkNotOpened = QStringLiteral("Meeting link could not be opened");
const QString OrganizerStoreService::reminderUnavailable = QStringLiteral("Reminder is unavailable");

namespace {

OrganizerStore::Kind kindOf(OrganizerService::Items items)
{
    return items == OrganizerService::Items::events ? OrganizerStore::Kind::events
                                                    : OrganizerStore::Kind::reminders;
}

// The list key differs by kind ("events" or "items"), matching the key of the granted states.
QJsonObject noAccess(OrganizerService::Items items)
{
    return {{QStringLiteral("authorized"), false},
            {items == OrganizerService::Items::events ? QStringLiteral("events") : QStringLiteral("items"),
             QJsonArray()}};
}

// The list is taken by value, so a callback that queues new waiters does not disturb this loop.
void finishAll(QList<Done> waiters)
{
    for (const Done &done : waiters)
        finish(done);
}

} // namespace

OrganizerStoreService::OrganizerStoreService(std::unique_ptr<OrganizerStore> store, const Clock &clock,
                                             QStringList meetingDomains, UrlOpener *opener, QTimeZone zone,
                                             QObject *parent)
    : OrganizerService(parent)
    , m_store(std::move(store))
    , m_clock(clock)
    , m_links(std::move(meetingDomains))
    , m_opener(opener)
    , m_zone(std::move(zone))
{
}

// The store identifier is joined with the start time in seconds, so each occurrence of a repeating
// event gets its own id. Fixed to_chars writes the shortest form that reads back exactly:
// 1700000000500 ms gives "1700000000.5", and 1700000000000 ms gives "1700000000" with ".0" added.
// A conversion failure gives "0".
QString OrganizerStoreService::eventID(const CalendarEvent &event)
{
    const double seconds = double(event.start.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("0");
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return event.identifier + u'-' + text;
}

void OrganizerStoreService::refresh(Items items, Done done)
{
    // A store that has not looked yet (the desktop's calendar service is
    // probed in the background) is no store without access: the state
    // waits for its answer. This desktop's stores answer without asking
    // the user anything.
    if (m_store->access(kindOf(items)) == OrganizerStore::Access::notDetermined) {
        // The answer itself is ignored because refreshAsFound asks the store for access again.
        m_store->requestAccess(kindOf(items), [self = QPointer<OrganizerStoreService>(this), items,
                                               done = std::move(done)](const Result<bool> &) {
            if (self)
                self->refreshAsFound(items, done);
        });
        return;
    }
    refreshAsFound(items, std::move(done));
}

void OrganizerStoreService::refreshAsFound(Items items, Done done)
{
    // Any access other than granted, including one still undetermined after the request, publishes
    // the empty state and answers at once.
    if (m_store->access(kindOf(items)) != OrganizerStore::Access::granted) {
        (items == Items::events ? m_calendarState : m_remindersState) = noAccess(items);
        Q_EMIT changed();
        finish(done);
        return;
    }
    if (items == Items::events)
        refreshEvents(std::move(done));
    else
        refreshReminders(std::move(done));
}

void OrganizerStoreService::refreshEvents(Done done)
{
    // A call during a running read only queues its callback, and that read answers every queued
    // callback.
    if (done)
        m_eventWaiters << std::move(done);
    if (m_refreshingEvents)
        return;
    m_refreshingEvents = true;

    // From the start of today to the same time seven calendar days on.
    const QDateTime now = m_clock.now();
    // The window starts at midnight today in m_zone and ends windowDays after the current local
    // time; with 7 days, a read at 14:30 on a Monday covers Monday 00:00 to the next Monday at
    // 14:30.
    const QDateTime local = now.toTimeZone(m_zone);
    const QDateTime start(local.date(), QTime(0, 0), m_zone);
    const QDateTime end = local.addDays(windowDays);
    // now travels with the request, so the filter uses the time at which the read began.
    m_store->events(start, end, now, [self = QPointer<OrganizerStoreService>(this), now](QList<CalendarEvent> events) {
        if (self)
            self->storeEvents(std::move(events), now);
    });
}

void OrganizerStoreService::storeEvents(QList<CalendarEvent> events, const QDateTime &now)
{
    QList<CalendarEvent> kept;
    for (CalendarEvent &event : events) {
        // An event without a valid start is dropped. A missing end counts as the start, so an
        // event that has ended before the read began is dropped.
        if (!event.start.isValid())
            continue;
        if (!event.end.isValid())
            event.end = event.start;
        if (event.end >= now)
            kept << std::move(event);
    }
    // Equal starts keep the store's order. The cap is applied after sorting, so the earliest
    // maxEvents events remain.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return a.start < b.start; });
    if (kept.size() > maxEvents)
        kept.resize(maxEvents);

    // The table is rebuilt, so an event that left the listing can no longer be joined.
    m_joins.clear();
    QJsonArray objects;
    for (const CalendarEvent &event : kept) {
        const QString id = eventID(event);
        if (const std::optional<QUrl> link = meetingURL(event))
            m_joins.insert(id, *link);
        objects.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), event.title.isEmpty() ? QStringLiteral("Untitled event") : event.title},
            {QStringLiteral("calendar"), event.calendar},
            {QStringLiteral("start"), double(event.start.toMSecsSinceEpoch())},
            {QStringLiteral("end"), double(event.end.toMSecsSinceEpoch())},
            {QStringLiteral("allDay"), event.allDay},
            {QStringLiteral("joinable"), m_joins.contains(id)},
        });
    }
    m_calendarState = {{QStringLiteral("authorized"), true}, {QStringLiteral("events"), objects}};
    // The flag is cleared before the signal and the callbacks, so either may start a new read.
    m_refreshingEvents = false;
    Q_EMIT changed();
    finishAll(std::exchange(m_eventWaiters, {}));
}

void OrganizerStoreService::refreshReminders(Done done, bool again)
{
    // During a read, a plain refresh is answered at once. A read requested with again (after a
    // completion) may see a change the running read missed, so it asks for a second read and its
    // callback waits for that read.
    if (m_refreshingReminders) {
        if (again) {
            m_readRemindersAgain = true;
            if (done)
                m_reminderWaiters << std::move(done);
        } else {
            finish(done);
        }
        return;
    }
    m_refreshingReminders = true;
    if (done)
        m_reminderWaiters << std::move(done);
    m_store->incompleteReminders([self = QPointer<OrganizerStoreService>(this)](QList<Reminder> reminders) {
        if (self)
            self->storeReminders(std::move(reminders));
    });
}

void OrganizerStoreService::storeReminders(QList<Reminder> reminders)
{
    // Sorted by the very due date that is shown; undated ones last.
    std::stable_sort(reminders.begin(), reminders.end(), [](const Reminder &a, const Reminder &b) {
        // Dated reminders come before undated ones, ordered by ascending due date. Two undated
        // reminders compare equal, so they keep the store's order.
        const bool aDated = a.due && a.due->isValid();
        const bool bDated = b.due && b.due->isValid();
        if (aDated != bDated)
            return aDated;
        return aDated && *a.due < *b.due;
    });
    if (reminders.size() > maxReminders)
        reminders.resize(maxReminders);

    QJsonArray objects;
    for (const Reminder &reminder : reminders) {
        const bool dated = reminder.due && reminder.due->isValid();
        objects.append(QJsonObject{
            {QStringLiteral("id"), reminder.identifier},
            {QStringLiteral("title"), reminder.title.isEmpty() ? QStringLiteral("Untitled reminder") : reminder.title},
            {QStringLiteral("list"), reminder.list},
            {QStringLiteral("due"), dated ? QJsonValue(double(reminder.due->toMSecsSinceEpoch())) : QJsonValue()},
        });
    }
    m_remindersState = {{QStringLiteral("authorized"), true}, {QStringLiteral("items"), objects}};
    m_refreshingReminders = false;
    Q_EMIT changed();
    // A requested second read starts before anyone is answered. The waiters stay queued and hear
    // of it only once the state reflects the change.
    if (std::exchange(m_readRemindersAgain, false)) {
        refreshReminders({});
        return;
    }
    finishAll(std::exchange(m_reminderWaiters, {}));
}

void OrganizerStoreService::authorize(Items items, Completion done)
{
    m_store->requestAccess(kindOf(items), [self = QPointer<OrganizerStoreService>(this), items,
                                           done = std::move(done)](Result<bool> answer) {
        if (!self)
            return;
        // A store error is passed on unchanged. A refusal becomes the notGranted message, and a
        // grant is answered only after the refresh it triggers.
        if (!answer.ok()) {
            finish(done, answer.error());
            return;
        }
        if (!answer.value()) {
            finish(done, Error{notGranted});
            return;
        }
        self->refresh(items, [done] { finish(done, Result<void>()); });
    });
}

Result<void> OrganizerStoreService::join(const QString &id)
{
    // Only ids from the latest storeEvents are found here.
    const auto it = m_joins.constFind(id);
    if (it == m_joins.constEnd())
        return Error{linkUnavailable};
    // The widget hears whether the opener started; what its handler does
    // after that reaches the user through the toast.
    const auto failed = [self = QPointer<OrganizerStoreService>(this)](const QString &reason) {
        if (self)
            Q_EMIT self->failedLater(openFailure(QStringLiteral("the meeting link"), reason));
    };
    // A missing opener, or one that does not start, fails at once. Failures after that reach the
    // user through failedLater, and only while this service exists.
    if (!m_opener || !m_opener->open(*it, failed))
        return Error{linkNotOpened};
    return {};
}

void OrganizerStoreService::complete(const QString &id, Completion done)
{
    // An empty id or missing access fails before the store is asked.
    if (id.isEmpty() || m_store->access(OrganizerStore::Kind::reminders) != OrganizerStore::Access::granted) {
        finish(done, Error{reminderUnavailable});
        return;
    }
    m_store->completeReminder(id, m_clock.now(), [self = QPointer<OrganizerStoreService>(this),
                                                  done = std::move(done)](Result<bool> saved) {
        if (!self)
            return;
        if (!saved.ok()) {
            finish(done, saved.error());
            return;
        }
        // A save that finds no such reminder counts as unavailable.
        if (!saved.value()) {
            finish(done, Error{reminderUnavailable});
            return;
        }
        // If access was lost in the meantime, the general refresh publishes the no-access state.
        // Otherwise a forced second read makes sure the completed reminder leaves the list.
        if (self->m_store->access(OrganizerStore::Kind::reminders) != OrganizerStore::Access::granted) {
            self->refresh(Items::reminders, [done] { finish(done, Result<void>()); });
            return;
        }
        self->refreshReminders([done] { finish(done, Result<void>()); }, true);
    });
}

std::optional<QUrl> OrganizerStoreService::meetingURL(const CalendarEvent &event) const
{
    QStringList texts;
    // url, location and notes are searched in that order, so a link in url wins over one in notes.
    // The joining space keeps a link from running into the next text.
    for (const std::optional<QString> &text : {event.url, event.location, event.notes}) {
        if (text)
            texts << *text;
    }
    return m_links.find(texts.join(u' '));
}

} // namespace tavlora
