#pragma once

#include "integrations/SpotifyService.h"
#include "platform/Clock.h"
#include "platform/ScriptRunner.h"

#include <limits>
#include <memory>

namespace tavlora {

// The Spotify service that reads and drives the desktop application through
// scripts: one script of eleven values per poll, one line per command. A poll
// while another runs, or during the five-second back-off after a failure,
// does nothing; until connected, only a one-time silent permission probe.
class ScriptedSpotifyService final : public SpotifyService {
    Q_OBJECT
public:
    static constexpr qint64 backOffMs = 5'000;

    ScriptedSpotifyService(const Clock &clock, std::unique_ptr<ScriptRunner> runner, QObject *parent = nullptr);
    ~ScriptedSpotifyService() override;

    QJsonObject state() const override { return m_state; }
    void refresh(Done done) override;
    void connectPlayer(Completion done) override;
    void command(const QString &action, std::optional<double> value, std::optional<QString> uri,
                 Completion done) override;

    bool isConnected() const { return m_connected; }
    bool isBusy() const { return m_busy; }

private:
    // A script that did not give a reply: its error code and description.
    struct Failure {
        int code = -1;
        QString description;
    };
    using ScriptDone = std::function<void(std::optional<Failure>, QStringList)>;

    void script(const QString &body, ScriptDone done);
    void pollRunningPlayer(Done done);
    void fail(const Failure &failure);
    void publish(QJsonObject state);

    const Clock &m_clock;
    std::unique_ptr<ScriptRunner> m_runner;

    QJsonObject m_state;
    bool m_connected = false;
    bool m_busy = false;
    qint64 m_nextAttempt = std::numeric_limits<qint64>::min();   // uptime in ms
    bool m_attemptedPermissionCheck = false;
};

} // namespace tavlora
