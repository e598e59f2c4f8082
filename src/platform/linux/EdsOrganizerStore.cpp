/*
 * Turns EdsSession's blocking reads into the asynchronous OrganizerStore calls. Each read runs
 * through DeadlineCalls. A refresh first lists the sources of one kind, then reads each source in
 * its own call and collects the answers in a shared Gathering, which hands on the answered sources
 * when all have answered or when the deadline plus lateAnswer has passed. A probe lists both kinds
 * to learn access. access() starts the first probe itself and starts more while no source of the
 * asked kind is found. The callbacks that update this state run on the main thread.
 */
#include "platform/linux/EdsOrganizerStore.h"

#include "platform/linux/DeadlineCalls.h"
#include "platform/linux/EdsSession.h"

#include <QTimer>

namespace tavlora {

namespace {

// An answer that comes just after its read was cancelled at the deadline
// still counts.
constexpr std::chrono::milliseconds lateAnswer{500};
// While the store gives no access, how often it is asked again.
constexpr qint64 probeAgainMs = 10'000;

EdsSession::Kind sessionKind(OrganizerStore::Kind kind)
{
    return kind == OrganizerStore::Kind::events ? EdsSession::Kind::calendars : EdsSession::Kind::taskLists;
}

QString keyOf(OrganizerStore::Kind kind, const QString &uid)
{
    // Prefixes the uid by kind so one set can track calendars and task lists together; for
    // example, an events source with uid "a" gives "calendar/a".
    return (kind == OrganizerStore::Kind::events ? QStringLiteral("calendar/") : QStringLiteral("tasks/")) + uid;
}

} // namespace

// One answer per source of a refresh, handed on once all have come or the
// deadline passed: the sources that answered, with their answers, in the
// store's order.
template <typename T>
struct EdsOrganizerStore::Gathering {
    QList<EdsSource> sources;
    QList<std::optional<T>> answers;
    // Reads still outstanding: readSources adds one for each source it actually asks, and answer
    // and drop each take one away.
    int left = 0;
    // Once set, later answers, drops and timer calls do nothing.
    bool finished = false;
    std::function<void(QList<EdsSource>, QList<T>)> done;
    std::function<void(const EdsSource &)> missed;

    void answer(qsizetype index, T value)
    {
        if (finished)
            return;
        // index is the source's position in `sources`; readEach sized `answers` to match, so
        // answers keep the store's order even when they arrive out of order.
        answers[index] = std::move(value);
        if (--left == 0)
            finish();
    }

    // What a read cut short by its deadline gave is left out.
    void drop()
    {
        // A drop that brings the count to zero also finishes, so a refresh whose reads all overran
        // does not wait for the timer.
        if (!finished && --left == 0)
            finish();
    }

    void finish()
    {
        // Both the last answer and the timer in readSources call finish; exchange lets only the
        // first call through.
        if (std::exchange(finished, true))
            return;
        QList<EdsSource> answered;
        QList<T> values;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            // A source with no answer gets no value. That happens when it was skipped because an
            // earlier read was still running, when its read overran, or when its read was still
            // outstanding as the timer fired. It is reported through missed.
            if (answers[i]) {
                answered << sources[i];
                values << std::move(*answers[i]);
            } else if (missed) {
                missed(sources[i]);
            }
        }
        if (done)
            done(std::move(answered), std::move(values));
    }
};

EdsOrganizerStore::EdsOrganizerStore(QTimeZone local, QObject *parent)
    : QObject(parent)
    , m_session(std::make_shared<EdsSession>(std::move(local)))
    , m_calls(std::make_unique<DeadlineCalls>())
{
}

EdsOrganizerStore::~EdsOrganizerStore() = default;

void EdsOrganizerStore::probe(std::function<void()> then)
{
    // A call that comes while a probe runs only adds its waiter. Several requestAccess calls thus
    // share one listing, and all waiters run when it ends, whatever it found.
    if (then)
        m_probeWaiters << std::move(then);
    if (m_probeRunning)
        return;
    // m_probing may already be set by access(), which queues the probe. Both flags are cleared
    // together when the listing returns.
    m_probeRunning = m_probing = true;
    m_calls->run<std::optional<Sources>>(
        listDeadline,
        [session = m_session](GCancellable *cancellable) -> std::optional<Sources> {
            const auto calendars = session->sources(EdsSession::Kind::calendars, cancellable);
            const auto taskLists = session->sources(EdsSession::Kind::taskLists, cancellable);
            // If either listing fails, the result counts as no store. m_sources then becomes zero
            // of both, so access reads denied rather than notDetermined.
            if (!calendars || !taskLists)
                return std::nullopt;
            return Sources{int(calendars->size()), int(taskLists->size())};
        },
        [this](std::optional<Sources> sources) {
            m_sources = sources.value_or(Sources{});
            m_probeRunning = m_probing = false;
            // Restarts the interval that access() uses to decide when to ask again.
            m_sinceProbe.start();
            for (const std::function<void()> &waiter : std::exchange(m_probeWaiters, {}))
                waiter();
        });
}

// Each refresh's listing also updates the counts, so access follows sources that come or go
// without a separate probe.
void EdsOrganizerStore::noteSources(Kind kind, int count)
{
    if (!m_sources)
        m_sources = Sources{};
    (kind == Kind::events ? m_sources->calendars : m_sources->taskLists) = count;
}

void EdsOrganizerStore::noteLate(const QString &key, const EdsSource &source, Kind kind)
{
    // Warns once per source. readSources removes the key when the source answers in time, so a
    // later miss warns again.
    if (m_late.contains(key))
        return;
    m_late.insert(key);
    qCWarning(lcDesktopCalendars).noquote()
        << QStringLiteral("The %1 “%2” did not answer within %3 s; it is asked again at the next refresh")
               .arg(kind == Kind::events ? QStringLiteral("calendar") : QStringLiteral("task list"), source.name)
               .arg(sourceDeadline.count() / 1000);
}

OrganizerStore::Access EdsOrganizerStore::access(Kind kind) const
{
    const int count = m_sources ? (kind == Kind::events ? m_sources->calendars : m_sources->taskLists) : 0;
    // The store is first asked when a calendar is wanted, so a desktop
    // without calendar widgets never starts its services; while it gives
    // no access it is asked again now and then (its services may start
    // later than the dashboard).
    const bool askAgain = !m_sinceProbe.isValid() || m_sinceProbe.hasExpired(probeAgainMs);
    // For example, with 0 calendars known and the last probe 12 s ago, askAgain is true and one
    // probe is queued. With 3 calendars known, no probe is queued however long ago the last one
    // ran.
    if (!m_probing && (!m_sources || (count == 0 && askAgain))) {
        m_probing = true;
        // The probe is queued to the event loop rather than run inside this const read. m_probing
        // is mutable, so repeated reads before it starts queue only one probe.
        auto *self = const_cast<EdsOrganizerStore *>(this);
        QMetaObject::invokeMethod(self, [self] { self->probe(); }, Qt::QueuedConnection);
    }
    // notDetermined holds only until the first probe returns. A failed probe sets zero counts,
    // which read as denied.
    if (!m_sources)
        return Access::notDetermined;
    return count > 0 ? Access::granted : Access::denied;
}

void EdsOrganizerStore::requestAccess(Kind kind, AccessAnswer done)
{
    // Waits for a new probe, or joins the one running, then answers from access(). The answer is
    // true only when that kind has at least one source.
    probe([this, kind, done = std::move(done)] {
        if (done)
            done(access(kind) == Access::granted);
    });
}

template <typename T>
void EdsOrganizerStore::readEach(Kind kind, ReadOne<T> read, std::function<void(QList<EdsSource>, QList<T>)> done)
{
    m_calls->run<std::optional<QList<EdsSource>>>(
        listDeadline,
        [session = m_session, kind](GCancellable *cancellable) { return session->sources(sessionKind(kind), cancellable); },
        [this, kind, read = std::move(read), done = std::move(done)](std::optional<QList<EdsSource>> sources) {
            // The gathering is shared by every per-source callback and by the timer, and it lives
            // until the last of them has run.
            auto gathering = std::make_shared<Gathering<T>>();
            // A failed listing gives an empty list. noteSources then records zero, and readSources
            // finishes at once with no answers.
            gathering->sources = sources.value_or(QList<EdsSource>());
            gathering->answers.resize(gathering->sources.size());
            gathering->done = done;
            gathering->missed = [this, kind](const EdsSource &source) { noteLate(keyOf(kind, source.uid), source, kind); };
            noteSources(kind, int(gathering->sources.size()));
            readSources(kind, gathering->sources, read, gathering);
        });
}

template <typename T>
void EdsOrganizerStore::readSources(Kind kind, const QList<EdsSource> &sources, const ReadOne<T> &read,
                                    std::shared_ptr<Gathering<T>> gathering)
{
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QString key = keyOf(kind, sources[i].uid);
        // Still at an earlier read that did not end: not asked twice.
        if (m_reading.contains(key))
            continue;
        m_reading.insert(key);
        ++gathering->left;
        QElapsedTimer started;
        started.start();
        m_calls->run<T>(
            sourceDeadline,
            [session = m_session, source = sources[i], read](GCancellable *cancellable) {
                return read(*session, source, cancellable);
            },
            [this, key, i, gathering, started](T answer) {
                m_reading.remove(key);
                // An answer whose read took longer than sourceDeadline is dropped even when it
                // holds data, because its cancellable was cancelled at that point. The key stays
                // in m_late.
                if (started.hasExpired(sourceDeadline.count())) {
                    gathering->drop();
                    return;
                }
                m_late.remove(key);
                gathering->answer(i, std::move(answer));
            });
    }
    // When nothing was asked, because no source was listed or all were still busy from an earlier
    // refresh, the gathering finishes at once.
    if (gathering->left == 0) {
        gathering->finish();
        return;
    }
    // Finishes the gathering at sourceDeadline plus lateAnswer, whatever is still outstanding.
    // Reads still running then count as missed, and their later callbacks only clear m_reading.
    QTimer::singleShot(sourceDeadline + lateAnswer, this, [gathering] { gathering->finish(); });
}

void EdsOrganizerStore::events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done)
{
    readEach<QList<CalendarEvent>>(
        Kind::events,
        [start, end, from](EdsSession &session, const EdsSource &calendar, GCancellable *cancellable) {
            return session.events(calendar, start, end, from, cancellable);
        },
        [done = std::move(done)](QList<EdsSource>, QList<QList<CalendarEvent>> answers) {
            QList<CalendarEvent> all;
            for (const QList<CalendarEvent> &events : answers)
                all << events;
            if (done)
                done(std::move(all));
        });
}

void EdsOrganizerStore::incompleteReminders(Reminders done)
{
    readEach<QList<Reminder>>(
        Kind::reminders,
        [](EdsSession &session, const EdsSource &list, GCancellable *cancellable) {
            return session.openReminders(list, cancellable);
        },
        [this, done = std::move(done)](QList<EdsSource> lists, QList<QList<Reminder>> answers) {
            QList<Reminder> all;
            // Rebuilt from this refresh only, mapping each to-do's uid to the list it came from.
            // To-dos in a list left out this time lose their entry, and completeReminder then has
            // no preferred list for them.
            m_todoLists.clear();
            for (qsizetype i = 0; i < answers.size(); ++i) {
                for (const Reminder &reminder : std::as_const(answers[i]))
                    m_todoLists.insert(reminder.identifier, lists[i].uid);
                all << answers[i];
            }
            if (done)
                done(std::move(all));
        });
}

void EdsOrganizerStore::completeReminder(const QString &identifier, const QDateTime &when, Saved done)
{
    m_calls->run<Result<bool>>(
        saveDeadline,
        [session = m_session, list = m_todoLists.value(identifier), identifier, when](GCancellable *cancellable) {
            return session->complete(list, identifier, when, cancellable);
        },
        std::move(done));
}

} // namespace tavlora
