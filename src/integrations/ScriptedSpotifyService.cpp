/*
 * Drives Spotify through a ScriptRunner. refresh polls the player with one state script, command
 * sends one line and then polls, and connectPlayer opens the application when needed before
 * marking the service connected and polling. Each reply passes through script, which turns a reply
 * that did not compile or that reported an error into a Failure. m_busy keeps polls from
 * overlapping, m_nextAttempt holds the back-off, and m_connected with the one-time probe decides
 * whether refresh polls at all.
 */
#include "integrations/ScriptedSpotifyService.h"

#include "platform/SpotifyScripts.h"

#include <QPointer>

namespace tavlora {

namespace {

const char *const noResponse = "Spotify did not respond";
// Runner error codes that fail treats specially; any other code gets the back-off and a generic
// message.
constexpr int automationRefused = -1743;
constexpr int timedOut = -1712;

} // namespace

ScriptedSpotifyService::ScriptedSpotifyService(const Clock &clock, std::unique_ptr<ScriptRunner> runner,
                                               QObject *parent)
    : SpotifyService(parent)
    , m_clock(clock)
    , m_runner(std::move(runner))
    , m_state(SpotifyScripts::unavailableState(QStringLiteral("Connect Spotify to control the desktop app.")))
{
}

ScriptedSpotifyService::~ScriptedSpotifyService() = default;

void ScriptedSpotifyService::script(const QString &body, ScriptDone done)
{
    m_runner->run(SpotifyScripts::source(body),
                  [self = QPointer<ScriptedSpotifyService>(this), done = std::move(done)](ScriptRunner::Reply reply) {
                      // A reply that arrives after the service is destroyed is dropped without
                      // calling done.
                      if (!self)
                          return;
                      // A script that never ran is a failure too: a command
                      // that was not sent must not report success.
                      if (!reply.compiled)
                          return done(Failure{-1, QString::fromUtf8(noResponse)}, {});
                      if (reply.error) {
                          // A missing number becomes -1 and a missing message becomes the
                          // no-response text, so fail always gets a code and a description.
                          return done(Failure{reply.error->number.value_or(-1),
                                              reply.error->message.value_or(QString::fromUtf8(noResponse))},
                                      {});
                      }
                      done(std::nullopt, std::move(reply.items));
                  });
}

void ScriptedSpotifyService::publish(QJsonObject state)
{
    m_state = std::move(state);
    Q_EMIT changed();
}

void ScriptedSpotifyService::fail(const Failure &failure)
{
    QString message;
    if (failure.code == automationRefused) {
        message = QStringLiteral("Allow Tavlora to control Spotify in Flatpak Permissions → Session Bus → "
                                 "org.mpris.MediaPlayer2.spotify.");
        // A refusal disconnects instead of backing off. The permission probe runs only once, so
        // refresh then polls nothing until connectPlayer succeeds.
        m_connected = false;
    } else {
        message = failure.code == timedOut
                      ? QStringLiteral("Spotify didn’t respond. Retrying…")
                      : QString(QStringLiteral("Spotify: ") + failure.description
                                + QStringLiteral(". Play a track or try Connect again."));
        // Example: a failure at uptime 12000 ms sets the next attempt to 17000, so a refresh at
        // 16999 returns at once and one at 17000 polls.
        m_nextAttempt = m_clock.uptimeMs() + backOffMs;
    }
    // Only stores the state; the poll that called this emits changed.
    m_state = SpotifyScripts::unavailableState(message);
}

void ScriptedSpotifyService::refresh(Done done)
{
    if (m_busy || m_clock.uptimeMs() < m_nextAttempt)
        return finish(done);
    if (m_connected) {
        m_busy = true;
        return pollRunningPlayer(std::move(done));
    }
    // Not connected: there is at most one probe in the service's lifetime, and only while Spotify
    // runs; any later refresh just finishes.
    if (m_attemptedPermissionCheck || !m_runner->isRunning())
        return finish(done);
    m_attemptedPermissionCheck = true;
    m_busy = true;
    m_runner->probePermission([self = QPointer<ScriptedSpotifyService>(this), done](bool granted) {
        if (!self)
            return;
        // A refused probe leaves the service disconnected and idle. A granted one goes straight on
        // to poll with busy set again.
        self->m_connected = granted;
        self->m_busy = false;
        if (!granted)
            return finish(done);
        self->m_busy = true;
        self->pollRunningPlayer(done);
    });
}

// A poll from the running-application check on; `busy` is set.
void ScriptedSpotifyService::pollRunningPlayer(Done done)
{
    if (!m_runner->isRunning()) {
        publish(SpotifyScripts::unavailableState(QStringLiteral("Open Spotify to resume playback controls.")));
        m_busy = false;
        return finish(done);
    }
    script(SpotifyScripts::stateBody, [this, done](std::optional<Failure> failure, const QStringList &items) {
        // A reply whose value count differs from stateItems is treated as a failure, which also
        // starts the back-off.
        if (!failure && items.size() != SpotifyScripts::stateItems)
            failure = Failure{-1, QStringLiteral("Play a track in Spotify to get started")};
        if (failure)
            fail(*failure);
        else
            m_state = SpotifyScripts::playerState(items);
        // Emitted whether the poll succeeded or failed, since fail replaced the state too.
        Q_EMIT changed();
        m_busy = false;
        finish(done);
    });
}

void ScriptedSpotifyService::connectPlayer(Completion done)
{
    if (!m_runner->isInstalled())
        return finish(done, Error{QStringLiteral("Install the Spotify desktop app first")});
    auto connectAndPoll = [self = QPointer<ScriptedSpotifyService>(this), done] {
        if (!self)
            return;
        self->m_connected = true;
        // Clears any back-off so the refresh below polls at once, unless a poll is already
        // running.
        self->m_nextAttempt = std::numeric_limits<qint64>::min();
        // The completion reports success once that refresh has finished, whatever the poll found.
        self->refresh([done] { finish(done, Result<void>()); });
    };
    if (m_runner->isRunning())
        return connectAndPoll();
    m_runner->open([done, connectAndPoll](std::optional<QString> error) {
        if (error)
            return finish(done, Error{*error});
        connectAndPoll();
    });
}

void ScriptedSpotifyService::command(const QString &action, std::optional<double> value, std::optional<QString> uri,
                                     Completion done)
{
    const QJsonValue duration = m_state.value(QStringLiteral("duration"));
    const Result<QString> line =
        SpotifyScripts::commandLine(action, value, uri, duration.isDouble() ? duration.toDouble() : 0);
    if (!line.ok())
        return finish(done, line.error());
    if (!m_connected)
        return finish(done, Error{QStringLiteral("Connect Spotify first")});
    script(line.value(), [this, done](std::optional<Failure> failure, const QStringList &) {
        if (failure)
            return finish(done, Error{failure->description});
        refresh([done] { finish(done, Result<void>()); });
    });
}

} // namespace tavlora
