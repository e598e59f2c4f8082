#include "integrations/LocalAIActivityService.h"

#include <QJsonArray>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tavlora {

LocalAIActivityService::LocalAIActivityService(const Clock &clock, QString home, ClaudeStatusBridge bridge,
                                               QObject *parent)
    : AIActivityService(parent)
    , m_clock(clock)
    , m_home(std::move(home))
    , m_bridge(std::move(bridge))
    , m_state{{QStringLiteral("sessions"), QJsonArray()},
              {QStringLiteral("message"), QStringLiteral("Looking for local sessions…")}}
{
    // Refreshes never overlap, so one thread serves them; the dashboard's
    // own work comes first.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

LocalAIActivityService::~LocalAIActivityService() = default;

void LocalAIActivityService::refresh(Done done)
{
    if (m_busy) {
        finish(done);
        return;
    }
    m_busy = true;
    const QDateTime now = m_clock.now();
    const bool walk = !m_lastScan.isValid() || m_lastScan.msecsTo(now) > walkIntervalMs;
    AIActivityScan::Input input{m_home, m_files, walk, m_bridge, m_cache, now};

    (void)QtConcurrent::run(&m_pool, [input = std::move(input), receiver = this,
                                      self = QPointer<LocalAIActivityService>(this), walk, done]() {
        AIActivityScan::Output output = AIActivityScan::run(input);
        // `receiver` outlives this task: the pool it runs in is destroyed,
        // and waited for, before the service's QObject part.
        QMetaObject::invokeMethod(
            receiver,
            [self, output = std::move(output), walk, done]() mutable {
                if (self)
                    self->publish(std::move(output), walk, done);
            },
            Qt::QueuedConnection);
    });
}

void LocalAIActivityService::publish(AIActivityScan::Output output, bool walked, Done done)
{
    m_files = std::move(output.files);
    m_cache = std::move(output.cache);
    const QDateTime now = m_clock.now();
    if (walked)
        m_lastScan = now;

    // In walk order first, so sessions of equal age keep a steady order.
    QList<const AISession *> sessions;
    for (const TranscriptFile &file : std::as_const(m_files)) {
        const auto found = m_cache.constFind(file.path);
        if (found != m_cache.constEnd())
            sessions.append(&*found);
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const AISession *a, const AISession *b) { return a->updated > b->updated; });
    QJsonArray list;
    for (const AISession *session : std::as_const(sessions))
        list.append(session->snapshot());

    m_state = QJsonObject{
        {QStringLiteral("sessions"), list},
        {QStringLiteral("message"),
         list.isEmpty() ? QStringLiteral("No local Codex or Claude Code sessions found. Run either app on this "
                                         "computer to get started.")
                        : QString()},
        {QStringLiteral("checked"), double(now.toMSecsSinceEpoch()) / 1000.0},
        {QStringLiteral("claudeStatusLine"), output.configured},
    };
    Q_EMIT changed();
    m_busy = false;
    finish(done);
}

// The install runs on the scan's thread: it reads the user's settings,
// which may be anything from a FIFO to a slow network file, and it never
// overlaps a scan that reads the same files.
void LocalAIActivityService::connectClaude(std::function<void(Result<QString>)> done)
{
    (void)QtConcurrent::run(&m_pool, [bridge = m_bridge, receiver = this,
                                      self = QPointer<LocalAIActivityService>(this), done = std::move(done)]() {
        Result<QString> message = bridge.install();
        QMetaObject::invokeMethod(
            receiver,
            [self, message = std::move(message), done]() {
                if (!self)
                    return;
                if (message) {
                    self->m_state.insert(QStringLiteral("claudeStatusLine"), true);
                    Q_EMIT self->changed();
                }
                if (done)
                    done(message);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavlora
