#pragma once

#include "platform/OrganizerStore.h"

#include <QStringList>

namespace tavlora::test {

// An organizer store that records calls and holds each answer until the
// test releases it, as the real one answers later from its reader thread.
class FakeOrganizerStore final : public OrganizerStore {
public:
    Access eventAccess = Access::granted;
    Access reminderAccess = Access::granted;
    Result<bool> accessAnswer = true;
    Result<bool> saveAnswer = true;
    QList<CalendarEvent> storedEvents;
    QList<Reminder> storedReminders;

    QStringList calls;
    QDateTime windowStart;
    QDateTime windowEnd;
    QDateTime windowFrom;
    QDateTime completedAt;
    QList<std::function<void()>> pending;

    Access access(Kind kind) const override { return kind == Kind::events ? eventAccess : reminderAccess; }

    void requestAccess(Kind kind, AccessAnswer done) override
    {
        calls << (kind == Kind::events ? QStringLiteral("request events") : QStringLiteral("request reminders"));
        pending << [this, done] { done(accessAnswer); };
    }

    void events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done) override
    {
        calls << QStringLiteral("events");
        windowStart = start;
        windowEnd = end;
        windowFrom = from;
        pending << [this, done] { done(storedEvents); };
    }

    void incompleteReminders(Reminders done) override
    {
        calls << QStringLiteral("reminders");
        pending << [this, done] { done(storedReminders); };
    }

    void completeReminder(const QString &identifier, const QDateTime &when, Saved done) override
    {
        calls << QStringLiteral("complete ") + identifier;
        completedAt = when;
        pending << [this, done] { done(saveAnswer); };
    }

    // Answers everything asked so far, and what those answers ask in turn.
    void answerAll()
    {
        while (!pending.isEmpty())
            pending.takeFirst()();
    }
};

} // namespace tavlora::test
