#pragma once

#include "integrations/AIActivityScan.h"
#include "integrations/AIActivityService.h"
#include "integrations/ClaudeStatusBridge.h"
#include "platform/Clock.h"

#include <QThreadPool>

namespace tavlora {

// The coding-agent sessions of this computer: the newest Claude Code and
// Codex transcripts below the home folder, parsed off the main thread and
// re-read only when a transcript or its status-line record changed.
class LocalAIActivityService final : public AIActivityService {
    Q_OBJECT
public:
    static constexpr qint64 walkIntervalMs = 30'000;

    LocalAIActivityService(const Clock &clock, QString home, ClaudeStatusBridge bridge, QObject *parent = nullptr);
    ~LocalAIActivityService() override;

    QJsonObject state() const override { return m_state; }
    // Returns at once, without effect, while a refresh runs.
    void refresh(Done done) override;
    void connectClaude(std::function<void(Result<QString>)> done) override;

    bool busy() const { return m_busy; }
    const ClaudeStatusBridge &bridge() const { return m_bridge; }

private:
    void publish(AIActivityScan::Output output, bool walked, Done done);

    const Clock &m_clock;
    QString m_home;
    ClaudeStatusBridge m_bridge;
    QJsonObject m_state;
    bool m_busy = false;
    QHash<QString, AISession> m_cache;
    QDateTime m_lastScan;   // invalid until the first walk
    QList<TranscriptFile> m_files;
    // Last, so it is destroyed first: its destructor waits for a running
    // scan, whose hand-back is then dropped with this object.
    QThreadPool m_pool;
};

} // namespace tavlora
