#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavlora {

// One occurrence of a calendar event as the store hands it out: a recurring
// event gives one per occurrence, all with the same identifier.
struct CalendarEvent {
    QString identifier;
    QString title;                      // empty when the event has none
    QString calendar;                   // title of its calendar
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    std::optional<QString> url;         // each only when the event has it
    std::optional<QString> location;
    std::optional<QString> notes;

    bool operator==(const CalendarEvent &) const = default;
};

// An open reminder.
struct Reminder {
    QString identifier;
    QString title;                      // empty when it has none
    QString list;                       // title of its list
    std::optional<QDateTime> due;       // none without a due date

    bool operator==(const Reminder &) const = default;
};

// The user's calendars and reminder lists. Answers arrive on the main
// thread, never from inside the call that asked.
class OrganizerStore {
public:
    enum class Kind { events, reminders };
    enum class Access { notDetermined, denied, granted };

    // granted = whether access is now given; an error when the request
    // itself failed.
    using AccessAnswer = std::function<void(Result<bool>)>;
    using Events = std::function<void(QList<CalendarEvent>)>;
    using Reminders = std::function<void(QList<Reminder>)>;
    // true = saved; false = no reminder has that identifier; an error when
    // saving failed.
    using Saved = std::function<void(Result<bool>)>;

    virtual ~OrganizerStore() = default;

    virtual Access access(Kind kind) const = 0;
    virtual void requestAccess(Kind kind, AccessAnswer done) = 0;
    // Occurrences that overlap [start, end), in the store's order. Those
    // that ended before `from` are not wanted and may be left out.
    virtual void events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done) = 0;
    // Every reminder that is not completed, in the store's order.
    virtual void incompleteReminders(Reminders done) = 0;
    // Marks a reminder completed at `when` and saves it.
    virtual void completeReminder(const QString &identifier, const QDateTime &when, Saved done) = 0;
};

} // namespace tavlora
