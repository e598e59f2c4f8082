#pragma once

#include "platform/CancellableJobs.h"
#include "platform/OrganizerStore.h"

#include <QHash>
#include <QObject>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace tavlora {

// The desktop's calendar store, Evolution Data Server: the calendars and
// task lists that GNOME Calendar, Evolution and the desktop's online
// accounts keep, reached on the session bus through libecal. Events come
// from every enabled calendar, to-dos from every enabled task list, each
// named by its source's display name; completing a to-do saves it through
// the store.
//
// libecal's calls block on D-Bus, so they run in the background, one at a
// time, and are cancelled when the store goes. Access is known once the
// store has been asked which sources exist: it starts asking the first time
// access is read.
class EdsOrganizerStore final : public QObject, public OrganizerStore {
    Q_OBJECT
public:
    explicit EdsOrganizerStore(QTimeZone local = QTimeZone::systemTimeZone(), QObject *parent = nullptr);
    ~EdsOrganizerStore() override;

    Access access(Kind kind) const override;
    void requestAccess(Kind kind, AccessAnswer done) override;
    void events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done) override;
    void incompleteReminders(Reminders done) override;
    void completeReminder(const QString &identifier, const QDateTime &when, Saved done) override;

    struct Session;
    // How many enabled calendars and task lists the store has (none of
    // either when it could not be reached).
    struct Sources {
        int calendars = 0;
        int taskLists = 0;
    };

private:
    void probe(std::function<void()> then = {});

    std::shared_ptr<Session> m_session;
    CancellableJobs m_jobs;
    std::optional<Sources> m_sources;   // none until asked
    mutable bool m_probeStarted = false;
    // Which task list each to-do was last read from.
    QHash<QString, QString> m_todoLists;
};

} // namespace tavlora
