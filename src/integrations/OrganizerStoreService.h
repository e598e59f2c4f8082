#pragma once

#include "integrations/MeetingLinks.h"
#include "integrations/OrganizerService.h"
#include "platform/Clock.h"
#include "platform/OrganizerStore.h"
#include "platform/UrlOpener.h"

#include <QHash>
#include <QTimeZone>
#include <QUrl>

#include <memory>

namespace tavlora {

// The calendar and reminders service over the user's organizer store: the
// next seven days of events (30 at most, with their meeting links) and the
// open reminders (50 at most), read only on request.
class OrganizerStoreService final : public OrganizerService {
    Q_OBJECT
public:
    static constexpr int maxEvents = 30;
    static constexpr int maxReminders = 50;
    static constexpr int windowDays = 7;

    static const QString notGranted;
    static const QString linkUnavailable;
    static const QString linkNotOpened;
    static const QString reminderUnavailable;

    // `opener` is not owned; none opens no link. `zone` is the user's time
    // zone, in which "today" begins.
    OrganizerStoreService(std::unique_ptr<OrganizerStore> store, const Clock &clock, QStringList meetingDomains,
                          UrlOpener *opener, QTimeZone zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    QJsonObject calendarState() const override { return m_calendarState; }
    QJsonObject remindersState() const override { return m_remindersState; }
    void refresh(Items items, Done done) override;
    void authorize(Items items, Completion done) override;
    Result<void> join(const QString &id) override;
    void complete(const QString &id, Completion done) override;

    // The event's id: its identifier, "-", and its start in seconds since
    // 1970 as the shortest decimal that reads back the same, always with a
    // fractional part.
    static QString eventID(const CalendarEvent &event);

private:
    // Refreshes with the access the store has now, undetermined counting as none.
    void refreshAsFound(Items items, Done done);
    void refreshEvents(Done done);
    // `again`: read even when a fetch runs, once it has ended.
    void refreshReminders(Done done, bool again = false);
    void storeEvents(QList<CalendarEvent> events, const QDateTime &now);
    void storeReminders(QList<Reminder> reminders);
    std::optional<QUrl> meetingURL(const CalendarEvent &event) const;

    std::unique_ptr<OrganizerStore> m_store;
    const Clock &m_clock;
    MeetingLinks m_links;
    UrlOpener *m_opener;
    QTimeZone m_zone;

    // Empty until first read: nothing known yet is no "not connected".
    QJsonObject m_calendarState;
    QJsonObject m_remindersState;
    QHash<QString, QUrl> m_joins;
    bool m_refreshingReminders = false;
    // A completion made while a fetch was under way reads again after it,
    // so the completed reminder does not come back from the older read.
    bool m_readRemindersAgain = false;
    QList<Done> m_reminderWaiters;
    // Events are read in the background; a refresh asked for meanwhile
    // waits for the running read instead of starting a second one.
    bool m_refreshingEvents = false;
    QList<Done> m_eventWaiters;
};

} // namespace tavlora
