/*
 * Tests MprisScriptRunner over D-Bus. Each fixture starts a private dbus-daemon, exports
 * FakeSpotifyPlayer on its own connection at the MPRIS object path, and makes runners on further
 * connections. Their DesktopAppLauncher looks only at a temporary applications folder. Claiming
 * MprisScriptRunner::serviceName on the player's connection is what makes a runner see the player
 * as running. Scripts wrapped by SpotifyScripts::source run asynchronously, and run() waits on the
 * event loop for each reply. The tests cover state reading, commands, refusal of unknown scripts,
 * bus error codes, launching, and ScriptedSpotifyService driving a runner.
 */
#include "integrations/ScriptedSpotifyService.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "platform/linux/MprisScriptRunner.h"
#include "platform/SpotifyScripts.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// A session bus of our own: a dbus-daemon on a socket in a temporary folder,
// stopped with the test.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        // The config listens on a socket inside the temporary folder and allows any send,
        // eavesdropping and any name, so the fake player can own the service name.
        const QString config = m_dir.write(
            "bus.conf",
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(m_dir.path())
                .toUtf8());
        // --print-address makes the daemon write the bus address as its first output line, and
        // --nofork keeps it a child QProcess can stop.
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                               QStringLiteral("--nofork")});
        m_daemon.start();
        // On a start or read timeout the address stays empty, which SetUp reports as a failed
        // assertion.
        if (!m_daemon.waitForStarted(10'000))
            return;
        // Waits until a whole line is buffered; a false from waitForReadyRead also ends the wait.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10'000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateSessionBus()
    {
        // Named connections are dropped before the daemon is stopped, and a daemon still running
        // after 5 s of terminate is killed.
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5'000))
            m_daemon.kill();
    }

    QDBusConnection connect(const QString &name)
    {
        // Recorded for the destructor; connectToBus hands back an existing connection under a name
        // already used, which is why makeRunner numbers its names.
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    const QString &address() const { return m_address; }

private:
    TempDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace

// Spotify's player object as the runner sees it on the bus, recording the
// methods called.
class FakeSpotifyPlayer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
public:
    QVariantMap metadata() const { return m_metadata; }
    qlonglong position() const { return m_position; }
    QString playbackStatus() const { return m_status; }
    double volume() const { return m_volume; }
    void setVolume(double v) { m_volume = v; }
    bool shuffle() const { return m_shuffle; }
    void setShuffle(bool on) { m_shuffle = on; }
    QString loopStatus() const { return m_loop; }
    void setLoopStatus(const QString &loop) { m_loop = loop; }

    // mpris:length and Position are in microseconds: 215'000'000 comes back as 215000 from the
    // state script and as duration 215 from the service.
    QVariantMap m_metadata{
        {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/com/spotify/track/6GyFP1nfCDB8lbD2bG0Hq9"))},
        {"mpris:length", qulonglong(215'000'000)},
        {"mpris:artUrl", "https://open.spotify.com/image/ab67616d0000b273"},
        {"xesam:title", "Song"},
        {"xesam:artist", QStringList{"First", "Second"}},
        {"xesam:album", "Album"},
        {"xesam:url", "https://open.spotify.com/track/6GyFP1nfCDB8lbD2bG0Hq9"},
    };
    // 12'500'000 microseconds reads back as position 12.5.
    qlonglong m_position = 12'500'000;
    QString m_status = "Playing";
    // Read back as volume 64.
    double m_volume = 0.64;
    bool m_shuffle = true;
    QString m_loop = "None";
    // When set, PlayPause takes a delayed reply and never sends it, so the caller can only end by
    // its own timeout.
    bool m_hang = false;
    // One entry per method call, with the track path and microsecond values written out for
    // SetPosition, Seek and OpenUri.
    QStringList calls;

public Q_SLOTS:
    void PlayPause()
    {
        calls << "PlayPause";
        if (m_hang)
            setDelayedReply(true);   // and never answer
    }
    void Next() { calls << "Next"; }
    void Previous() { calls << "Previous"; }
    void SetPosition(const QDBusObjectPath &track, qlonglong position)
    {
        calls << QStringLiteral("SetPosition %1 %2").arg(track.path()).arg(position);
    }
    void Seek(qlonglong offset) { calls << QStringLiteral("Seek %1").arg(offset); }
    void OpenUri(const QString &uri) { calls << "OpenUri " + uri; }
};

namespace {

// Finds Spotify in a folder of its own and records what it was asked to open.
class RecordingLauncher final : public AppLauncher {
public:
    // Locating and checking go through a real DesktopAppLauncher limited to the given folder,
    // while open() only records the target.
    RecordingLauncher(QStringList &opened, const QString &folder)
        : m_opened(opened)
        , m_desktop({{SpotifyScripts::bundleID, MprisScriptRunner::desktopEntries}}, {folder})
    {
    }
    std::optional<QString> locate(const QString &bundleID) const override { return m_desktop.locate(bundleID); }
    bool exists(const QString &target) const override { return m_desktop.exists(target); }
    void open(const QString &target, Done done) override
    {
        m_opened << target;
        // Reports success at once, before anything has claimed the bus name.
        done(std::nullopt);
    }

private:
    QStringList &m_opened;
    DesktopAppLauncher m_desktop;
};

class MprisScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty address means the daemon did not start or print its address.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        playerBus = bus.connect("player");
        ASSERT_TRUE(playerBus.isConnected());
        // All slots and properties are exported, so the runner's method calls and property reads
        // reach the fake.
        ASSERT_TRUE(playerBus.registerObject("/org/mpris/MediaPlayer2", &player,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // Made with a 3 s timeout before the player claims the name, so tests start with a runner
        // that sees nothing running.
        runner = makeRunner(3'000);
    }

    void TearDown() override { runner.reset(); }

    std::unique_ptr<MprisScriptRunner> makeRunner(int timeoutMs, int launchWaitMs = 15'000)
    {
        auto launcher = std::make_unique<DesktopAppLauncher>(
            QMap<QString, QStringList>{{SpotifyScripts::bundleID, MprisScriptRunner::desktopEntries}},
            QStringList{applications.path()});
        // Each runner gets its own numbered connection; the default launch wait is 15 s.
        return std::make_unique<MprisScriptRunner>(bus.connect(QStringLiteral("runner%1").arg(++connections)),
                                                   std::move(launcher), timeoutMs, launchWaitMs);
    }

    void startSpotify()
    {
        // Owning the name on the player's connection is all that makes the player count as
        // running; the runner learns it from the bus.
        ASSERT_TRUE(playerBus.registerService(MprisScriptRunner::serviceName));
        ASSERT_TRUE(waitUntil([&] { return runner->isRunning(); }));
    }

    // Runs one script and waits for its reply.
    ScriptRunner::Reply run(const QString &body, bool wrap = true)
    {
        std::optional<ScriptRunner::Reply> reply;
        runner->run(wrap ? SpotifyScripts::source(body) : body, [&](ScriptRunner::Reply r) { reply = std::move(r); });
        // A reply given inside run() fails the test; the reply has to come later from the event
        // loop.
        EXPECT_FALSE(reply.has_value()) << "answered from inside the call";
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        // When no reply comes in time, notCompiled is returned, so later assertions fail instead
        // of reading an empty optional.
        return reply.value_or(ScriptRunner::Reply::notCompiled());
    }

    PrivateSessionBus bus;
    TempDir applications;
    FakeSpotifyPlayer player;
    // Constructed unconnected and replaced in SetUp by a real connection.
    QDBusConnection playerBus{QString()};
    std::unique_ptr<MprisScriptRunner> runner;
    int connections = 0;
};

TEST_F(MprisScriptRunnerTest, RunningFollowsTheBusNameAndInstalledTheDesktopEntry)
{
    // Running follows name ownership both ways: claimed, then released.
    EXPECT_FALSE(runner->isRunning());
    startSpotify();
    ASSERT_TRUE(playerBus.unregisterService(MprisScriptRunner::serviceName));
    EXPECT_TRUE(waitUntil([&] { return !runner->isRunning(); }));

    // A runner made while Spotify already runs learns it from the bus.
    startSpotify();
    runner = makeRunner(3'000);
    EXPECT_TRUE(waitUntil([&] { return runner->isRunning(); }));

    EXPECT_FALSE(runner->isInstalled());
    // An entry whose Type is not Application does not count as installed.
    applications.write("spotify.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    EXPECT_FALSE(runner->isInstalled());   // no application
    applications.write("spotify.desktop", "[Desktop Entry]\nType=Application\nExec=spotify\n");
    EXPECT_TRUE(runner->isInstalled());
    QFile::remove(applications.file("spotify.desktop"));
    // Either name in MprisScriptRunner::desktopEntries counts once its entry is an application.
    applications.write("com.spotify.Client.desktop", "[Desktop Entry]\nType=Application\nExec=flatpak run x\n");
    EXPECT_TRUE(runner->isInstalled());   // the Flatpak's entry
}

TEST_F(MprisScriptRunnerTest, StateScriptReadsTheElevenItemsFromThePlayer)
{
    startSpotify();
    ScriptRunner::Reply reply = run(SpotifyScripts::stateBody);
    ASSERT_FALSE(reply.error.has_value());
    // Item order: title, artists joined with a comma, album, art URL, URI, length in ms, position
    // in seconds, lowercase status, volume percent, shuffle, repeat. Worked: 12'500'000 µs gives
    // 12.5, and volume 0.64 gives 64.
    EXPECT_EQ(reply.items, (QStringList{"Song", "First, Second", "Album", "https://i.scdn.co/image/ab67616d0000b273",
                                        "spotify:track:6GyFP1nfCDB8lbD2bG0Hq9", "215000", "12.5", "playing", "64",
                                        "true", "false"}));

    player.m_loop = "Track";
    player.m_status = "Paused";
    player.m_shuffle = false;
    player.m_metadata.remove("xesam:url");   // the URI then comes from the track id
    reply = run(SpotifyScripts::stateBody);
    EXPECT_EQ(reply.items.value(4), "spotify:track:6GyFP1nfCDB8lbD2bG0Hq9");
    // Shuffle is now off and loop is Track, so the last two items swap to false and true.
    EXPECT_EQ(reply.items.mid(7), (QStringList{"paused", "64", "false", "true"}));

    player.m_metadata.clear();   // nothing to play: no items
    EXPECT_EQ(run(SpotifyScripts::stateBody).items, QStringList());
}

TEST_F(MprisScriptRunnerTest, CommandLinesDriveThePlayer)
{
    startSpotify();
    // Positions are given in seconds and sent in microseconds together with the current track
    // path: 42.5 gives 42500000, and 5e-05 gives 50.
    const std::pair<const char *, const char *> cases[] = {
        {"playpause", "PlayPause"},
        {"next track", "Next"},
        {"previous track", "Previous"},
        {"set player position to 42.5", "SetPosition /com/spotify/track/6GyFP1nfCDB8lbD2bG0Hq9 42500000"},
        {"set player position to 5e-05", "SetPosition /com/spotify/track/6GyFP1nfCDB8lbD2bG0Hq9 50"},
        {"play track \"spotify:album:1A2b\"", "OpenUri spotify:album:1A2b"},
    };
    for (const auto &[line, call] : cases) {
        player.calls.clear();
        const ScriptRunner::Reply reply = run(line);
        EXPECT_FALSE(reply.error.has_value()) << line;
        EXPECT_TRUE(reply.items.isEmpty());
        EXPECT_EQ(player.calls, QStringList{call}) << line;
    }

    // Each "not shuffling" run flips shuffle, and each "not repeating" run flips loop between None
    // and Playlist.
    run("set shuffling to not shuffling");
    EXPECT_FALSE(player.m_shuffle);
    run("set shuffling to not shuffling");
    EXPECT_TRUE(player.m_shuffle);
    run("set repeating to not repeating");
    EXPECT_EQ(player.m_loop, "Playlist");
    run("set repeating to not repeating");
    EXPECT_EQ(player.m_loop, "None");
    // The volume percent is divided by 100, so 55 sets 0.55 and 100 sets 1.0.
    run("set sound volume to 55");
    EXPECT_DOUBLE_EQ(player.m_volume, 0.55);
    run("set sound volume to 100");
    EXPECT_DOUBLE_EQ(player.m_volume, 1.0);

    // A track id that is no object path: moved relative to where it is.
    player.m_metadata["mpris:trackid"] = "spotify:track:6GyFP1nfCDB8lbD2bG0Hq9";
    player.calls.clear();
    run("set player position to 20.0");
    // Worked: from position 12.5 s to 20.0 s is a relative move of 7.5 s, sent as 7500000 µs.
    EXPECT_EQ(player.calls, QStringList{"Seek 7500000"});
}

TEST_F(MprisScriptRunnerTest, ScriptsOutsideTheKnownSetAreRefusedUnrun)
{
    startSpotify();
    // Refused are lines outside the known set, a volume above 100 or not whole, a negative or
    // comma-decimal position, a URI kind or form play track does not take, an unwrapped line, a
    // wrapper naming another application, and a trailing newline.
    const QString unknown[] = {
        SpotifyScripts::source("quit"),
        SpotifyScripts::source("playpause\nquit"),
        SpotifyScripts::source("set sound volume to 101"),
        SpotifyScripts::source("set sound volume to 5.5"),
        SpotifyScripts::source("set player position to -1.0"),
        SpotifyScripts::source("set player position to 1,5"),
        SpotifyScripts::source("play track \"spotify:artist:0OdUWJ0sBjDrqHygGUXeCF\""),
        SpotifyScripts::source("play track \"spotify:track:abc\n\""),
        SpotifyScripts::source("play track \"https://example.org\""),
        "playpause",
        SpotifyScripts::source("playpause").replace("com.spotify.client", "com.example.other"),
        SpotifyScripts::source("playpause") + "\n",
    };
    for (const QString &source : unknown) {
        const ScriptRunner::Reply reply = run(source, false);
        ASSERT_TRUE(reply.error.has_value()) << source.toStdString();
        EXPECT_EQ(reply.error->message, QString("This script is not supported"));
    }
    // Refused scripts must not reach the player at all, not even partly.
    EXPECT_TRUE(player.calls.isEmpty());
    EXPECT_DOUBLE_EQ(player.m_volume, 0.64);
}

TEST_F(MprisScriptRunnerTest, BusFailuresBecomeTheHostsErrorCodes)
{
    // Not on the bus.
    ScriptRunner::Reply reply = run("next track");
    ASSERT_TRUE(reply.error.has_value());
    // With no player on the bus the call fails with -600.
    EXPECT_EQ(reply.error->number, -600);

    startSpotify();
    // A short 300 ms timeout so the unanswered PlayPause ends quickly.
    runner = makeRunner(300);
    player.m_hang = true;
    reply = run("playpause");
    ASSERT_TRUE(reply.error.has_value());
    EXPECT_EQ(reply.error->number, -1712);
    // A timed-out call carries -1712 and no message.
    EXPECT_EQ(reply.error->message, std::nullopt);
}

TEST_F(MprisScriptRunnerTest, PermissionProbeIsGrantedLater)
{
    std::optional<bool> granted;
    // The answer comes later from the event loop, never inside probePermission(), and it grants.
    runner->probePermission([&](bool g) { granted = g; });
    EXPECT_FALSE(granted.has_value());
    EXPECT_TRUE(waitUntil([&] { return granted.has_value(); }));
    EXPECT_EQ(granted, true);
}

TEST_F(MprisScriptRunnerTest, OpenWaitsForSpotifyOnTheBus)
{
    applications.write("spotify.desktop", "[Desktop Entry]\nType=Application\nExec=spotify\n");
    QStringList opened;
    // This runner uses the RecordingLauncher and the default timeout and launch wait.
    runner = std::make_unique<MprisScriptRunner>(bus.connect("opener"),
                                                 std::make_unique<RecordingLauncher>(opened, applications.path()));
    ASSERT_TRUE(runner->isInstalled());

    bool answered = false;
    runner->open([&](std::optional<QString> error) {
        answered = true;
        EXPECT_EQ(error, std::nullopt);
    });
    // The launcher is asked to open the desktop file found in the applications folder.
    EXPECT_EQ(opened, QStringList{QDir(applications.path()).filePath("spotify.desktop")});
    QCoreApplication::processEvents();
    // The launcher already reported success, but the answer is held until the player's name
    // appears on the bus.
    EXPECT_FALSE(answered);
    startSpotify();
    // startSpotify's wait runs the event loop, which delivers the held answer.
    EXPECT_TRUE(answered);
}

// The whole road: the service's scripts through the runner to the player.
TEST_F(MprisScriptRunnerTest, SpotifyServiceShowsAndControlsThePlayer)
{
    applications.write("spotify.desktop", "[Desktop Entry]\nType=Application\nExec=spotify\n");
    startSpotify();
    test::ManualTime time;
    std::unique_ptr<MprisScriptRunner> own = makeRunner(3'000);
    const MprisScriptRunner *host = own.get();
    ASSERT_TRUE(waitUntil([&] { return host->isRunning(); }));   // so connecting opens nothing
    // The service schedules through the ManualTime and runs its scripts through the runner it now
    // owns.
    ScriptedSpotifyService spotify(time, std::move(own));

    std::optional<Result<void>> connected;
    spotify.connectPlayer([&](Result<void> r) { connected = r; });
    ASSERT_TRUE(waitUntil([&] { return connected.has_value(); }));
    ASSERT_TRUE(connected->ok()) << connected->error().message.toStdString();
    const QJsonObject state = spotify.state();
    EXPECT_EQ(state["title"], "Song");
    EXPECT_EQ(state["uri"], "spotify:track:6GyFP1nfCDB8lbD2bG0Hq9");
    // Worked: 215'000'000 µs length gives 215 s, and 12'500'000 µs position gives 12.5 s.
    EXPECT_EQ(state["duration"], 215);
    EXPECT_EQ(state["position"], 12.5);
    EXPECT_EQ(state["volume"], 64);

    std::optional<Result<void>> sought;
    spotify.command("seek", 100, std::nullopt, [&](Result<void> r) { sought = r; });
    ASSERT_TRUE(waitUntil([&] { return sought.has_value(); }));
    EXPECT_TRUE(sought->ok());
    // A seek to 100 s becomes SetPosition on the current track with 100000000 µs.
    EXPECT_EQ(player.calls, QStringList{"SetPosition /com/spotify/track/6GyFP1nfCDB8lbD2bG0Hq9 100000000"});
}

} // namespace

#include "MprisScriptRunnerTest.moc"
