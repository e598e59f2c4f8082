#pragma once

#include "platform/OrganizerStore.h"
#include "platform/RetryPause.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GSList GSList;
typedef struct _ESourceRegistry ESourceRegistry;
typedef struct _ECalClient ECalClient;
typedef struct _ICalComponent ICalComponent;

namespace tavlora {

class IcsCalendar;

Q_DECLARE_LOGGING_CATEGORY(lcDesktopCalendars)

// A calendar or task list of the desktop's calendar store.
struct EdsSource {
    QString uid;
    QString name;   // its display name

    bool operator==(const EdsSource &) const = default;
};

// How a session reaches the session bus: GLib's shared connection and the
// steady clock unless told otherwise (tests count the attempts and move the
// clock).
struct EdsBusAccess {
    std::function<GDBusConnection *(GCancellable *, GError **)> connect;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The connection to the desktop's calendar store (Evolution Data Server,
// through libecal): its source registry and one client per calendar or task
// list, shared by the threads that read them. A client whose read fails is
// made anew, since after the store's services restarted the old one only
// answers errors; everything is made anew once the session bus is back
// after it went, and losing the bus never ends the process. A session bus
// that could not be reached is asked for again only after a pause, longer
// with each miss: looking for one can start dbus-launch, and GLib starts it
// by copying this whole process.
//
// Each call blocks on D-Bus until it ends or its cancellable is cancelled;
// any thread may call, never the main one (libecal waits there for notices
// that GLib delivers on the main thread).
class EdsSession {
public:
    enum class Kind { calendars, taskLists };

    static constexpr std::chrono::minutes firstBusPause{1};
    static constexpr std::chrono::minutes longestBusPause{15};

    explicit EdsSession(QTimeZone local, EdsBusAccess bus = {});
    ~EdsSession();
    EdsSession(const EdsSession &) = delete;
    EdsSession &operator=(const EdsSession &) = delete;

    // The enabled calendars or task lists that the user shows (hidden ones
    // left out); none when the store cannot be reached.
    std::optional<QList<EdsSource>> sources(Kind kind, GCancellable *cancellable);
    // One calendar's occurrences that overlap [start, end) and end at or
    // after `from`, each series bounded as the calendar files' are. Empty
    // when it cannot be read.
    QList<CalendarEvent> events(const EdsSource &calendar, const QDateTime &start, const QDateTime &end,
                                const QDateTime &from, GCancellable *cancellable);
    // One task list's open to-dos; empty when it cannot be read.
    QList<Reminder> openReminders(const EdsSource &list, GCancellable *cancellable);
    // Completes a to-do in the task list `knownList` (its uid), else in the
    // first other one that has it: true once saved, false when none has it,
    // the store's error when saving failed.
    Result<bool> complete(const QString &knownList, const QString &identifier, const QDateTime &when,
                          GCancellable *cancellable);

private:
    using Read = std::function<bool(ECalClient *, GError **)>;

    ESourceRegistry *registry(GCancellable *cancellable);
    ESourceRegistry *makeRegistry(GCancellable *cancellable);
    GDBusConnection *sessionBus(GCancellable *cancellable, GError **error);
    void forgetAllIfBusClosed();
    ECalClient *client(const EdsSource &source, Kind kind, GCancellable *cancellable);
    void forget(const QString &key, ECalClient *client);
    bool withClient(const EdsSource &source, Kind kind, GCancellable *cancellable, const Read &read);
    Result<bool> completeIn(ECalClient *list, const QString &identifier, const QDateTime &when,
                            GCancellable *cancellable, GError **error);
    // A calendar's series as of one revision of it.
    struct Series {
        QByteArray revision;
        QList<std::shared_ptr<const IcsCalendar>> calendars;
    };
    std::shared_ptr<const Series> seriesOf(const EdsSource &calendar, ECalClient *client, GCancellable *cancellable,
                                           GError **error);
    QList<std::shared_ptr<const IcsCalendar>> parsed(ECalClient *client, GSList *components,
                                                     GCancellable *cancellable);
    QByteArray zonesOf(ECalClient *client, const QSet<QByteArray> &tzids, GCancellable *cancellable);
    QDateTime dueOf(ECalClient *client, ICalComponent *todo, GCancellable *cancellable);
    void failed(const QString &key, const QString &message);
    void succeeded(const QString &key);

    QTimeZone m_local;
    EdsBusAccess m_busAccess;
    std::mutex m_making;   // one thread makes the registry, the others wait for it
    std::mutex m_mutex;    // guards what follows
    GDBusConnection *m_bus = nullptr;
    ESourceRegistry *m_registry = nullptr;
    QHash<QString, ECalClient *> m_clients;
    QHash<QString, std::shared_ptr<const Series>> m_series;   // by calendar
    QSet<QString> m_failing;   // reported once until they work again
    RetryPause m_busRetry{firstBusPause, longestBusPause};
};

} // namespace tavlora
