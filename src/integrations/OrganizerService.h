#pragma once

#include "integrations/ServiceCallbacks.h"

#include <QJsonObject>
#include <QObject>

namespace tavlora {

// Calendar events and reminders behind "calendar" and "reminders".
// Operations run on the main thread; `changed` reports news.
class OrganizerService : public QObject {
    Q_OBJECT
public:
    enum class Items { events, reminders };

    using QObject::QObject;

    virtual QJsonObject calendarState() const = 0;
    virtual QJsonObject remindersState() const = 0;
    // Re-reads one kind of item; never fails.
    virtual void refresh(Items items, Done done) = 0;
    // Asks for access to one kind of item, then refreshes it.
    virtual void authorize(Items items, Completion done) = 0;
    // Opens the meeting link of a listed event; the answer comes once the
    // opener started, and a failure after that is `failedLater`.
    virtual Result<void> join(const QString &id) = 0;
    // Marks a reminder completed, then refreshes the reminders.
    virtual void complete(const QString &id, Completion done) = 0;

Q_SIGNALS:
    void changed();
    // An operation already answered as done failed after all; the message
    // is for the user.
    void failedLater(const QString &message);
};

} // namespace tavlora
