/*
 * Tests the scripted Spotify integration at two levels. The first level is the pure SpotifyScripts
 * helpers that build script text, read numbers and map the eleven reply items to a JSON state. The
 * second is ScriptedSpotifyService running over a FakeScriptRunner whose shared State records
 * probes, opens and script sources and holds pending replies. The fixture starts polls, commands
 * and connects with callbacks whose results live in shared pointers, then releases the fake's
 * answers one at a time with answerProbe, answerOpen and answerRun to inspect every intermediate
 * state. ManualTime supplies a clock the tests step by hand, so back-off windows are hit to the
 * millisecond, and a counter on changed records each publish.
 */
#include "integrations/ScriptedSpotifyService.h"
#include "platform/SpotifyScripts.h"
#include "support/ManualTime.h"

#include "FakeScriptRunner.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavlora;
using tavlora::test::FakeScriptRunner;
using tavlora::test::ManualTime;

namespace {

// The two unavailable texts: the first is published before any connection, the second when
// connected but Spotify is not running.
const QString connectMessage = QStringLiteral("Connect Spotify to control the desktop app.");
const QString openMessage = QStringLiteral("Open Spotify to resume playback controls.");

// Builds the full script the runner is expected to receive for a body, in the same five-line
// layout the first test checks, so source comparisons stay short.
QString wrapped(const QString &body)
{
    return QStringLiteral("with timeout of 3 seconds\ntell application id \"com.spotify.client\"\n") + body
        + QStringLiteral("\nend tell\nend timeout");
}

// A well-formed reply in script order: title, artist, album, artwork, uri, duration in
// milliseconds, position in seconds, player state, volume, shuffling, repeating; playerState turns
// the duration 215000 into 215.
QStringList playingItems()
{
    return {"Song", "Artist", "Album", "https://i.scdn.co/image/ab67", "spotify:track:6GyFP1nfCDB8lbD2bG0Hq9",
            "215000", "12.5", "playing", "64", "true", "false"};
}

// The state published when no player data is available: only connected false and a message, no
// other keys.
QJsonObject unavailable(const QString &message)
{
    return {{"connected", false}, {"message", message}};
}

// --- Script texts and command lines ---------------------------------------

TEST(SpotifyScripts, StateScriptIsFiveLinesAddressedToSpotify)
{
    // source wraps any body in the timeout and tell block; bodyOf inverts it and yields no value
    // for text without the wrapper, as the bare next track line shows.
    EXPECT_EQ(SpotifyScripts::source(SpotifyScripts::stateBody),
              "with timeout of 3 seconds\n"
              "tell application id \"com.spotify.client\"\n"
              "return {name of current track, artist of current track, album of current track, artwork url of "
              "current track, spotify url of current track, (duration of current track) as text, (player position) "
              "as text, (player state) as text, (sound volume) as text, (shuffling) as text, (repeating) as text}\n"
              "end tell\n"
              "end timeout");
    EXPECT_EQ(SpotifyScripts::bodyOf(SpotifyScripts::source("next track")), QString("next track"));
    EXPECT_FALSE(SpotifyScripts::bodyOf("next track").has_value());
}

// One commandLine row: value feeds volume and seek, uri feeds playURI, duration is the upper bound
// for seek in seconds, and expected is the line when ok is true and the error message otherwise.
struct LineCase {
    const char *action;
    std::optional<double> value;
    std::optional<QString> uri;
    double duration;
    const char *expected;   // the script line, or the error text
    bool ok;
};

TEST(SpotifyScripts, ActionsBecomeOneLineOrTheirError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Volume truncates (55.9 gives 55) and must be finite within 0..100; seek must lie within
    // 0..duration, so with duration 0 only 0 passes, and it prints through positionText (42
    // becomes 42.0); playURI takes only track, album and playlist URIs without spaces, leading
    // blanks, newlines or quotes; action names match exactly, case included.
    const LineCase cases[] = {
        {"toggle", {}, {}, 0, "playpause", true},
        {"next", {}, {}, 0, "next track", true},
        {"previous", {}, {}, 0, "previous track", true},
        {"shuffle", {}, {}, 0, "set shuffling to not shuffling", true},
        {"repeat", {}, {}, 0, "set repeating to not repeating", true},
        {"volume", 55.9, {}, 0, "set sound volume to 55", true},
        {"volume", 100, {}, 0, "set sound volume to 100", true},
        {"volume", 0, {}, 0, "set sound volume to 0", true},
        {"volume", 100.5, {}, 0, "Invalid volume", false},
        {"volume", -1, {}, 0, "Invalid volume", false},
        {"volume", {}, {}, 0, "Invalid volume", false},
        {"volume", nan, {}, 0, "Invalid volume", false},
        {"volume", inf, {}, 0, "Invalid volume", false},
        {"seek", 42, {}, 215, "set player position to 42.0", true},
        {"seek", 42.5, {}, 215, "set player position to 42.5", true},
        {"seek", 215, {}, 215, "set player position to 215.0", true},
        {"seek", 0.00005, {}, 215, "set player position to 5e-05", true},
        {"seek", 0, {}, 0, "set player position to 0.0", true},
        {"seek", 1, {}, 0, "Invalid position", false},
        {"seek", 215.5, {}, 215, "Invalid position", false},
        {"seek", -0.5, {}, 215, "Invalid position", false},
        {"seek", {}, {}, 215, "Invalid position", false},
        {"seek", nan, {}, 215, "Invalid position", false},
        {"playURI", {}, QString("spotify:track:6GyFP1nfCDB8lbD2bG0Hq9"), 0,
         "play track \"spotify:track:6GyFP1nfCDB8lbD2bG0Hq9\"", true},
        {"playURI", {}, QString("spotify:album:1A2b"), 0, "play track \"spotify:album:1A2b\"", true},
        {"playURI", {}, QString("spotify:playlist:37i9dQZF1DX"), 0, "play track \"spotify:playlist:37i9dQZF1DX\"", true},
        {"playURI", {}, QString("spotify:artist:0OdUWJ0sBjDrqHygGUXeCF"), 0,
         "Use a Spotify track, album or playlist URI", false},
        {"playURI", {}, QString("spotify:track:abc def"), 0, "Use a Spotify track, album or playlist URI", false},
        {"playURI", {}, QString(" spotify:track:abc"), 0, "Use a Spotify track, album or playlist URI", false},
        {"playURI", {}, QString("spotify:track:abc\n"), 0, "Use a Spotify track, album or playlist URI", false},
        {"playURI", {}, QString("spotify:track:abc\"\nquit"), 0, "Use a Spotify track, album or playlist URI", false},
        {"playURI", {}, {}, 0, "Use a Spotify track, album or playlist URI", false},
        {"pause", {}, {}, 0, "Unknown Spotify control", false},
        {"", {}, {}, 0, "Unknown Spotify control", false},
        {"Toggle", {}, {}, 0, "Unknown Spotify control", false},
    };
    // The trace names the failing row; ASSERT_EQ stops the test before value() or error() would be
    // read from the wrong side of the Result.
    for (const LineCase &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " → " + c.expected);
        const Result<QString> line = SpotifyScripts::commandLine(c.action, c.value, c.uri, c.duration);
        ASSERT_EQ(line.ok(), c.ok);
        EXPECT_EQ(c.ok ? line.value() : line.error().message, QString::fromUtf8(c.expected));
    }
}

TEST(SpotifyScripts, PositionsAreShortestLocaleFreeText)
{
    // Shortest round-trip decimal text, with a fraction digit on whole numbers and exponent form
    // for very small or very large values: 0.00005 gives 5e-05, 1e16 gives 1e+16, and 0.1 + 0.2
    // keeps all its digits; no locale's decimal comma may appear.
    const std::pair<double, const char *> cases[] = {
        {0, "0.0"},         {42, "42.0"},        {42.5, "42.5"},   {0.1, "0.1"},
        {0.0001, "0.0001"}, {0.00005, "5e-05"},  {1.5e-7, "1.5e-07"}, {0.1 + 0.2, "0.30000000000000004"},
        {3599.999, "3599.999"}, {1e16, "1e+16"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(SpotifyScripts::positionText(value), QString::fromLatin1(text)) << value;
}

TEST(SpotifyScripts, NumbersReadOnlyInTheCLocaleWholeText)
{
    // Only the whole text as a C-locale number reads: signs, leading or trailing dots and
    // exponents pass, while commas, surrounding blanks, hex, nan, inf, a bare exponent and the
    // text missing value give no value.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"12.5", 12.5}, {"1000", 1000.0}, {"-3", -3.0},    {"+2", 2.0},   {".5", 0.5},
        {"7.", 7.0},    {"1e3", 1000.0},  {"2.5E-1", 0.25}, {"12,5", {}}, {" 12", {}},
        {"12 ", {}},    {"", {}},         {"abc", {}},     {"1.2.3", {}}, {"0x10", {}},
        {"nan", {}},    {"inf", {}},      {"1e", {}},      {"missing value", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(SpotifyScripts::readNumber(QString::fromLatin1(text)), expected) << text;
}

TEST(SpotifyScripts, ElevenItemsMakeThePlayerState)
{
    EXPECT_EQ(SpotifyScripts::playerState(playingItems()),
              (QJsonObject{{"connected", true},
                           {"title", "Song"},
                           {"artist", "Artist"},
                           {"album", "Album"},
                           {"artwork", "https://i.scdn.co/image/ab67"},
                           {"uri", "spotify:track:6GyFP1nfCDB8lbD2bG0Hq9"},
                           {"duration", 215},
                           {"position", 12.5},
                           {"playing", true},
                           {"volume", 64},
                           {"shuffle", true},
                           {"repeat", false}}));

    // Each altered item checks one rule: duration is divided by 1000, so 1000 gives 1; an
    // unreadable position or volume becomes 0; only paused-or-other states mean not playing; only
    // lowercase true is true. The key count stays twelve whatever the items hold.
    QStringList odd = playingItems();
    odd[5] = "1000";     // duration in milliseconds
    odd[6] = "12,5";     // a decimal comma does not read
    odd[7] = "paused";
    odd[8] = "loud";
    odd[9] = "TRUE";
    odd[10] = "true";
    const QJsonObject state = SpotifyScripts::playerState(odd);
    EXPECT_EQ(state["duration"], 1);
    EXPECT_EQ(state["position"], 0);
    EXPECT_EQ(state["playing"], false);
    EXPECT_EQ(state["volume"], 0);
    EXPECT_EQ(state["shuffle"], false);
    EXPECT_EQ(state["repeat"], true);
    EXPECT_EQ(state.size(), 12);
}

// --- The service ----------------------------------------------------------

class SpotifyServiceTest : public ::testing::Test {
protected:
    // Each test gets a fresh service whose fake runner is built over host, which the tests later
    // change (running, installed) and answer through.
    SpotifyServiceTest()
        : service(time, std::make_unique<FakeScriptRunner>(host))
    {
        QObject::connect(&service, &SpotifyService::changed, [this] { ++changes; });
    }

    // Starts a poll; true once it has finished.
    std::shared_ptr<bool> refresh()
    {
        // The flag sits in a shared pointer so the callback can still set it after refresh
        // returns; it stays false while the poll waits on the fake.
        auto finished = std::make_shared<bool>(false);
        service.refresh([finished] { *finished = true; });
        return finished;
    }

    // Starts a command; its outcome once finished.
    std::shared_ptr<std::optional<Result<void>>> command(const QString &action, std::optional<double> value = {},
                                                         std::optional<QString> uri = {})
    {
        // Stays empty until the callback runs, which lets a test tell a pending command from a
        // finished one.
        auto outcome = std::make_shared<std::optional<Result<void>>>();
        service.command(action, value, std::move(uri), [outcome](Result<void> r) { *outcome = std::move(r); });
        return outcome;
    }

    std::shared_ptr<std::optional<Result<void>>> connectPlayer()
    {
        // Like command, the outcome stays empty until connectPlayer reports.
        auto outcome = std::make_shared<std::optional<Result<void>>>();
        service.connectPlayer([outcome](Result<void> r) { *outcome = std::move(r); });
        return outcome;
    }

    // Connects with Spotify running and answers the first poll.
    void connectAndPlay()
    {
        // With the default host, connect goes straight to a state poll; answering it completes the
        // connect, then sources and the change count are reset so each test sees only its own
        // traffic.
        auto outcome = connectPlayer();
        answerRun(host, ScriptRunner::Reply::of(playingItems()));
        ASSERT_TRUE(outcome->has_value() && (*outcome)->ok());
        host.sources.clear();
        changes = 0;
    }

    // Reads the message key; an absent key gives an empty string.
    QString message() const { return service.state().value("message").toString(); }

    ManualTime time;
    FakeScriptRunner::State host;
    ScriptedSpotifyService service;
    int changes = 0;
};

TEST_F(SpotifyServiceTest, StartsUnconnectedAndPollsNothingWhileSpotifyIsClosed)
{
    // With Spotify closed, refresh completes synchronously without probing or running a script,
    // and nothing is published.
    EXPECT_EQ(service.state(), unavailable(connectMessage));
    host.running = false;
    EXPECT_TRUE(*refresh());
    EXPECT_EQ(host.probes, 0);
    EXPECT_TRUE(host.sources.isEmpty());
    EXPECT_EQ(changes, 0);
}

TEST_F(SpotifyServiceTest, GrantedProbeConnectsWithoutUserAndPollsOnce)
{
    // The first poll on an unconnected service starts the one-time permission probe and stays
    // busy; polls started meanwhile finish at once and launch nothing.
    auto first = refresh();
    EXPECT_EQ(host.probes, 1);
    EXPECT_TRUE(service.isBusy());
    EXPECT_TRUE(*refresh());   // a poll while the probe runs returns at once
    EXPECT_EQ(host.probes, 1);

    // A granted probe connects and starts the state script; the first poll's callback waits for
    // that script, not for the probe.
    answerProbe(host, true);
    EXPECT_TRUE(service.isConnected());
    ASSERT_EQ(host.sources, QStringList{wrapped(SpotifyScripts::stateBody)});
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*refresh());   // and while its script runs
    EXPECT_EQ(host.sources.size(), 1);

    // Only the script's answer finishes the first poll, publishes the parsed state and emits
    // changed exactly once.
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    EXPECT_TRUE(*first);
    EXPECT_FALSE(service.isBusy());
    EXPECT_EQ(service.state(), SpotifyScripts::playerState(playingItems()));
    EXPECT_EQ(changes, 1);
}

TEST_F(SpotifyServiceTest, RefusedProbeChangesNothingAndIsNeverRepeated)
{
    // A refused probe finishes the poll without publishing; later polls, even a minute on, neither
    // probe again nor run scripts.
    auto first = refresh();
    answerProbe(host, false);
    EXPECT_TRUE(*first);
    EXPECT_FALSE(service.isConnected());
    EXPECT_EQ(service.state(), unavailable(connectMessage));
    EXPECT_EQ(changes, 0);
    refresh();
    time.advance(60'000);
    refresh();
    EXPECT_EQ(host.probes, 1);
    EXPECT_TRUE(host.sources.isEmpty());
}

TEST_F(SpotifyServiceTest, ConnectedWithSpotifyClosedPublishesOpenMessageWithoutBackOff)
{
    // When connected but closed, every refresh republishes the open message synchronously (changed
    // fires each time) and stays connected; once Spotify runs again the next refresh polls at once
    // because this path sets no back-off.
    connectAndPlay();
    host.running = false;
    EXPECT_TRUE(*refresh());
    EXPECT_EQ(service.state(), unavailable(openMessage));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(*refresh());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(host.sources.isEmpty());
    EXPECT_TRUE(service.isConnected());

    host.running = true;
    refresh();
    EXPECT_EQ(host.sources.size(), 1);   // no back-off to wait out
}

// Expected outcome of one failed poll reply: the published message, whether the service stays
// connected, and whether polling resumes at backOffMs.
struct FailureCase {
    const char *name;
    ScriptRunner::Reply reply;
    const char *message;
    bool staysConnected;
    bool backsOff;
};

TEST_F(SpotifyServiceTest, FailedPollsAreClassifiedByCode)
{
    // Wrong item counts, zero included, read as nothing playing; the time-out code gets its own
    // retry text; other errors show their text, or a default when they carry none; an uncompiled
    // script counts as no response; the not-permitted code disconnects rather than backing off.
    const FailureCase cases[] = {
        {"10 items", ScriptRunner::Reply::of(playingItems().mid(0, 10)),
         "Spotify: Play a track in Spotify to get started. Play a track or try Connect again.", true, true},
        {"12 items", ScriptRunner::Reply::of(playingItems() << "extra"),
         "Spotify: Play a track in Spotify to get started. Play a track or try Connect again.", true, true},
        {"no items", ScriptRunner::Reply::of({}),
         "Spotify: Play a track in Spotify to get started. Play a track or try Connect again.", true, true},
        {"time-out", ScriptRunner::Reply::failed({-1712, QString("AppleEvent timed out.")}),
         "Spotify didn’t respond. Retrying…", true, true},
        {"other error", ScriptRunner::Reply::failed({-600, QString("Spotify isn’t running")}),
         "Spotify: Spotify isn’t running. Play a track or try Connect again.", true, true},
        {"error without number or text", ScriptRunner::Reply::failed({}),
         "Spotify: Spotify did not respond. Play a track or try Connect again.", true, true},
        {"not compiled", ScriptRunner::Reply::notCompiled(),
         "Spotify: Spotify did not respond. Play a track or try Connect again.", true, true},
        {"not permitted", ScriptRunner::Reply::failed({-1743, QString("Not authorized.")}),
         "Allow Tavlora to control Spotify in Flatpak Permissions → Session Bus → org.mpris.MediaPlayer2.spotify.",
         false, false},
    };
    // host is reset in place because the fake runner is built over that object; time is shared
    // across cases and keeps moving forward.
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeScriptRunner::State fresh;
        host = fresh;
        ScriptedSpotifyService spotify(time, std::make_unique<FakeScriptRunner>(host));
        int changed = 0;
        QObject::connect(&spotify, &SpotifyService::changed, [&] { ++changed; });
        spotify.connectPlayer({});
        answerRun(host, c.reply);
        EXPECT_EQ(spotify.state(), unavailable(QString::fromUtf8(c.message)));
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(spotify.isConnected(), c.staysConnected);

        host.sources.clear();
        // Back-off runs from the failed reply: at backOffMs - 1 a refresh runs no script, and one
        // more millisecond lets a still-connected service poll again.
        time.advance(ScriptedSpotifyService::backOffMs - 1);
        spotify.refresh({});
        EXPECT_TRUE(host.sources.isEmpty());
        // Refused: the one-time probe has not run yet, so it may connect again.
        EXPECT_EQ(host.probes, c.staysConnected ? 0 : 1);
        time.advance(1);
        spotify.refresh({});
        EXPECT_EQ(host.sources.size(), c.backsOff ? 1 : 0);
        time.advance(ScriptedSpotifyService::backOffMs);
    }
}

TEST_F(SpotifyServiceTest, AfterAutomationRefusalOnlyConnectResumes)
{
    // Once a poll is refused after the probe has been spent, refreshes stay silent however long
    // passes; only an explicit connect runs the state script and reconnects.
    refresh();
    answerProbe(host, true);
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    refresh();
    answerRun(host, ScriptRunner::Reply::failed({-1743, {}}));
    EXPECT_FALSE(service.isConnected());
    host.sources.clear();
    time.advance(60'000);
    EXPECT_TRUE(*refresh());
    EXPECT_TRUE(host.sources.isEmpty());
    EXPECT_EQ(host.probes, 1);   // the probe runs once in a lifetime

    auto outcome = connectPlayer();
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    EXPECT_TRUE(outcome->has_value() && (*outcome)->ok());
    EXPECT_TRUE(service.state()["connected"].toBool());
}

TEST_F(SpotifyServiceTest, ProbeAfterRefusalConnectsWhenNeverProbedBefore)
{
    // Connected by hand first, refused, then the probe's one chance comes.
    connectAndPlay();
    // After the refusal the next refresh starts the unused probe; granting it reconnects through
    // the usual state poll.
    refresh();
    answerRun(host, ScriptRunner::Reply::failed({-1743, {}}));
    refresh();
    ASSERT_EQ(host.probes, 1);
    answerProbe(host, true);
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    EXPECT_TRUE(service.state()["connected"].toBool());
}

TEST_F(SpotifyServiceTest, ConnectNeedsAnInstalledSpotify)
{
    // Installation is checked first; connect then fails synchronously without opening the app or
    // publishing.
    host.installed = false;
    host.running = false;
    auto outcome = connectPlayer();
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->error().message, QString("Install the Spotify desktop app first"));
    EXPECT_EQ(host.opens, 0);
    EXPECT_EQ(service.state(), unavailable(connectMessage));
    EXPECT_FALSE(service.isConnected());
}

TEST_F(SpotifyServiceTest, ConnectOpensSpotifyAndPassesOnItsError)
{
    // Installed but closed, connect asks the host to open Spotify and waits; the open error is
    // passed on verbatim and leaves the service unconnected and unpublished.
    host.running = false;
    host.openError = QStringLiteral("Failed to launch spotify.desktop");
    auto outcome = connectPlayer();
    EXPECT_EQ(host.opens, 1);
    EXPECT_FALSE(outcome->has_value());
    answerOpen(host);
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->error().message, QString("Failed to launch spotify.desktop"));
    EXPECT_FALSE(service.isConnected());
    EXPECT_EQ(changes, 0);

    // An open that finds Spotify running connects at once and starts a state poll, but the connect
    // callback waits until that poll is answered.
    host.openError.reset();
    outcome = connectPlayer();
    host.running = true;
    answerOpen(host);
    EXPECT_TRUE(service.isConnected());
    ASSERT_EQ(host.sources.size(), 1);
    EXPECT_FALSE(outcome->has_value());   // waits for its poll
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    EXPECT_TRUE(outcome->has_value() && (*outcome)->ok());
}

TEST_F(SpotifyServiceTest, ConnectEndsTheBackOff)
{
    // The time-out starts the back-off, so the next refresh adds no script; connect ignores the
    // back-off and polls immediately.
    connectAndPlay();
    refresh();
    answerRun(host, ScriptRunner::Reply::failed({-1712, {}}));
    refresh();
    EXPECT_EQ(host.sources.size(), 1);
    connectPlayer();
    EXPECT_EQ(host.sources.size(), 2);
}

TEST_F(SpotifyServiceTest, CommandsCheckTheirArgumentsBeforeTheConnection)
{
    // Checks run in order: known action, then arguments, then connection; each failure is
    // synchronous, so dereferencing the outcome right away is valid.
    auto unknown = command("dance");
    EXPECT_EQ((*unknown)->error().message, QString("Unknown Spotify control"));
    auto invalid = command("volume", 101);
    EXPECT_EQ((*invalid)->error().message, QString("Invalid volume"));
    auto notConnected = command("toggle");
    EXPECT_EQ((*notConnected)->error().message, QString("Connect Spotify first"));
    EXPECT_TRUE(host.sources.isEmpty());
}

TEST_F(SpotifyServiceTest, CommandSendsItsLineThenPolls)
{
    connectAndPlay();
    // A command runs its single line, then on success a state poll, and reports only after that
    // poll answers; the seek bound is the published duration, 215 seconds, so 215.5 is rejected.
    auto outcome = command("seek", 215);   // the state's duration bounds it
    ASSERT_EQ(host.sources, QStringList{wrapped("set player position to 215.0")});
    answerRun(host, ScriptRunner::Reply::of({}));
    ASSERT_EQ(host.sources.size(), 2);
    EXPECT_EQ(host.sources[1], wrapped(SpotifyScripts::stateBody));
    EXPECT_FALSE(outcome->has_value());
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    EXPECT_TRUE(outcome->has_value() && (*outcome)->ok());

    EXPECT_EQ((*command("seek", 215.5))->error().message, QString("Invalid position"));
}

TEST_F(SpotifyServiceTest, FailedCommandReportsItsErrorAndLeavesTheState)
{
    connectAndPlay();
    const QJsonObject before = service.state();
    // Each failure ends the command with an error and starts no poll, so the state and change
    // count stay as they were; a time-out and an uncompiled script both read as no response, other
    // errors pass their text.
    const std::pair<ScriptRunner::Reply, const char *> cases[] = {
        {ScriptRunner::Reply::failed({-1728, QString("Can’t get current track.")}), "Can’t get current track."},
        {ScriptRunner::Reply::failed({-1712, {}}), "Spotify did not respond"},
        // A script that never ran is no success.
        {ScriptRunner::Reply::notCompiled(), "Spotify did not respond"},
    };
    for (const auto &[reply, text] : cases) {
        auto outcome = command("next");
        answerRun(host, reply);
        ASSERT_TRUE(outcome->has_value());
        ASSERT_FALSE((*outcome)->ok());
        EXPECT_EQ((*outcome)->error().message, QString::fromUtf8(text));
        EXPECT_TRUE(host.pendingRuns.isEmpty());   // no poll after a failure
    }
    EXPECT_EQ(service.state(), before);
    EXPECT_EQ(changes, 0);
}

TEST_F(SpotifyServiceTest, CommandIgnoresBusyButItsPollDoesNot)
{
    // A command runs even while a poll is in flight, so both scripts are queued; answering the
    // command's line at index 1 completes it, and its follow-up poll returns at once because the
    // earlier poll still holds the service busy, adding no source.
    connectAndPlay();
    auto poll = refresh();   // waits for its script
    auto outcome = command("toggle");
    EXPECT_EQ(host.sources, (QStringList{wrapped(SpotifyScripts::stateBody), wrapped("playpause")}));
    answerRun(host, ScriptRunner::Reply::of({}), 1);   // the command's line, while the poll runs
    EXPECT_TRUE(outcome->has_value() && (*outcome)->ok());
    EXPECT_EQ(host.sources.size(), 2);   // its own poll returned at once
    answerRun(host, ScriptRunner::Reply::of(playingItems()));
    EXPECT_TRUE(*poll);
}

} // namespace
