#pragma once

#include "platform/AppLauncher.h"
#include "platform/ScriptRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>

#include <memory>

class QDBusError;

namespace tavlora {

// Spotify's scripts answered through its MPRIS interface on the session bus.
// Only the fixed scripts of the Spotify service are understood (the player
// state and one line per command); any other script is refused unrun.
// "Running" is whether Spotify's bus name has an owner, "installed" whether
// one of its desktop entries exists. Every D-Bus call is asynchronous.
class MprisScriptRunner final : public QObject, public ScriptRunner {
    Q_OBJECT
public:
    static const QString serviceName;      // org.mpris.MediaPlayer2.spotify
    static const QStringList desktopEntries;   // the package, Flatpak and Snap entries

    // `launcher` locates and opens Spotify under the service's bundle
    // identifier. A call without an answer within `timeoutMs` times out;
    // an opened Spotify is waited for on the bus at most `launchWaitMs`.
    MprisScriptRunner(QDBusConnection bus, std::unique_ptr<AppLauncher> launcher, int timeoutMs = 3'000,
                      int launchWaitMs = 15'000, QObject *parent = nullptr);
    ~MprisScriptRunner() override;

    bool isInstalled() const override;
    bool isRunning() const override { return m_running; }
    void open(Opened done) override;
    void probePermission(Probed done) override;
    void run(const QString &source, Replied done) override;

    // The host's error for a failed D-Bus call.
    static Error errorFor(const QDBusError &error);
    // The eleven state items from the player's properties; none without a track.
    static QStringList stateItems(const QVariantMap &properties);

private:
    using Answered = std::function<void(const QDBusMessage &)>;

    std::optional<QString> installedEntry() const;

    void call(const QString &interface, const QString &method, const QVariantList &arguments, Answered answered,
              Replied failed);
    void getProperty(const QString &name, std::function<void(const QVariant &)> answered, Replied failed);
    void setProperty(const QString &name, const QVariant &value, Replied done);
    void seek(double seconds, Replied done);
    void later(std::function<void()> task);
    void setRunning(bool running);

    QDBusConnection m_bus;
    std::unique_ptr<AppLauncher> m_launcher;
    int m_timeoutMs;
    int m_launchWaitMs;
    bool m_running = false;
    bool m_ownerKnown = false;   // an owner change arrived before the first answer
    QList<Opened> m_waitingForLaunch;
};

} // namespace tavlora
