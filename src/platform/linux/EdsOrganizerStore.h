#pragma once

#include "platform/OrganizerStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <optional>

typedef struct _GCancellable GCancellable;

namespace tavlora {

class DeadlineCalls;
class EdsSession;
struct EdsSource;

// The desktop's calendar store, Evolution Data Server: the calendars and
// task lists that GNOME Calendar, Evolution and the desktop's online
// accounts keep, reached on the session bus through libecal. Events come
// from every enabled calendar the user shows, to-dos from every such task
// list, each named by its source's display name; completing a to-do saves
// it through the store.
//
// libecal's calls block on D-Bus, so they run in the background, each
// calendar and task list on its own with a deadline: one that does not
// answer in time (an account that cannot connect) is left out of that
// refresh and asked again at the next, while the others show. Access is
// known once the store has been asked which sources exist: it starts asking
// the first time access is read, and asks again while it has none.
class EdsOrganizerStore final : public QObject, public OrganizerStore {
    Q_OBJECT
public:
    // How long one calendar or task list may take before a refresh goes on
    // without it.
    static constexpr std::chrono::milliseconds sourceDeadline{4000};
    // How long the store may take to list its sources.
    static constexpr std::chrono::milliseconds listDeadline{4000};
    // How long completing a to-do may take.
    static constexpr std::chrono::milliseconds saveDeadline{30000};

    explicit EdsOrganizerStore(QTimeZone local = QTimeZone::systemTimeZone(), QObject *parent = nullptr);
    ~EdsOrganizerStore() override;

    Access access(Kind kind) const override;
    void requestAccess(Kind kind, AccessAnswer done) override;
    void events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done) override;
    void incompleteReminders(Reminders done) override;
    void completeReminder(const QString &identifier, const QDateTime &when, Saved done) override;

    // How many enabled and shown calendars and task lists the store has
    // (none of either when it could not be reached).
    struct Sources {
        int calendars = 0;
        int taskLists = 0;
    };

private:
    template <typename T>
    struct Gathering;
    template <typename T>
    using ReadOne = std::function<T(EdsSession &, const EdsSource &, GCancellable *)>;

    template <typename T>
    void readEach(Kind kind, ReadOne<T> read, std::function<void(QList<EdsSource>, QList<T>)> done);
    template <typename T>
    void readSources(Kind kind, const QList<EdsSource> &sources, const ReadOne<T> &read,
                     std::shared_ptr<Gathering<T>> gathering);
    void probe(std::function<void()> then = {});
    void noteSources(Kind kind, int count);
    void noteLate(const QString &key, const EdsSource &source, Kind kind);

    std::shared_ptr<EdsSession> m_session;
    std::unique_ptr<DeadlineCalls> m_calls;
    std::optional<Sources> m_sources;   // none until asked
    mutable bool m_probing = false;     // a probe is asked for or under way
    bool m_probeRunning = false;
    QElapsedTimer m_sinceProbe;
    QList<std::function<void()>> m_probeWaiters;
    // Sources whose last read has not ended: not asked again meanwhile.
    QSet<QString> m_reading;
    // Sources reported for missing their deadline, until they answer.
    QSet<QString> m_late;
    // Which task list each to-do was last read from.
    QHash<QString, QString> m_todoLists;
};

} // namespace tavlora
