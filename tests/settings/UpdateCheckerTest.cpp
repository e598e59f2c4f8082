/*
 * Drives UpdateChecker against fakes that record everything and answer only when the test tells
 * them to. The manual clock also serves as the scheduler. Requests and alerts queue until the test
 * answers the oldest one or picks a button. The workspace records each URL it is asked to open. A
 * check starts through start() and the clock, or directly with check(true) for manual and
 * check(false) for automatic. Each test then answers the network and chooses alert buttons in
 * turn. It inspects the alerts, the stored defaults, busy() and the outcomes collected from
 * finished. A check stays busy until its request is answered and any alert it opened is closed.
 */
#include "settings/UpdateChecker.h"

#include "UpdateFakes.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const QString host = QStringLiteral("tavlora.test");
// The URL every check must request. ok() also reports it as the final URL, so a response passes
// the scheme and host rules unless a case changes it.
const QUrl feed(QStringLiteral("https://tavlora.test/updates/latest.json"));

// Builds a compact release record with every key the checker reads. The download URL follows the
// version, so the default gives …/Tavlora-1.2.0.deb. The notes hold a newline and markup that the
// alert must show verbatim. The defaults, 1.2.0 build 42 needing system 12, beat the fixture's
// 1.1.0 build 7 on the fake world's system 12.0.0.
QByteArray releaseJson(const QString &version = QStringLiteral("1.2.0"), qint64 build = 42,
                       const QString &minimum = QStringLiteral("12"))
{
    return QJsonDocument(QJsonObject{{"version", version},
                                     {"build", build},
                                     {"minimumSystemVersion", minimum},
                                     {"downloadURL", QString("https://tavlora.test/downloads/Tavlora-" + version + ".deb")},
                                     {"notes", "Faster pages.\n<b>not bold</b>"}})
        .toJson(QJsonDocument::Compact);
}

// The baseline accepted answer: HTTP, status 200, ending at the feed URL. The acceptance test
// changes one field of it at a time.
FeedResponse ok(const QByteArray &body = releaseJson())
{
    FeedResponse response;
    response.isHttp = true;
    response.status = 200;
    response.finalUrl = feed;
    response.body = body;
    return response;
}

// Body of the failure alert, compared exactly, typographic apostrophes included.
const QString checkFailedMessage = QStringLiteral(
    "Check your internet connection and try again. You can also download the latest version at tavlora.test.");

class UpdateCheckerTest : public ::testing::Test {
protected:
    UpdateCheckerTest() { create(); }

    // Replaces the checker. The old one is destroyed before the new one is built, so two checkers
    // never share the fakes and the settings file. Outcomes of every checker collect in the same
    // list.
    void create(const QString &installed = QStringLiteral("1.1.0"), qint64 build = 7)
    {
        checker.reset();
        // The same ManualTime is both clock and scheduler, so advancing it fires the checker's
        // timers.
        UpdateChecker::Setup setup = world.setup(time, time, defaults);
        setup.installedVersion = installed;
        setup.installedBuild = build;
        checker = std::make_unique<UpdateChecker>(setup);
        // The connection has no context object and ends with the checker, which the fixture always
        // outlives.
        QObject::connect(checker.get(), &UpdateChecker::finished,
                         [this](UpdateChecker::Outcome outcome) { outcomes.append(outcome); });
    }

    // Epoch milliseconds as fractional seconds, the unit lastAttempt is compared in; for example,
    // 1,500 ms gives 1.5.
    double nowSeconds() const { return double(time.now().toMSecsSinceEpoch()) / 1000.0; }

    // A manual check answered with `response`.
    void manualCheck(const FeedResponse &response)
    {
        // A manual check must send its request at once. The assertion stops the helper when the
        // check was dropped, for example because another check is still busy.
        checker->check(true);
        ASSERT_EQ(network.requests.size(), 1);
        network.answer(response);
    }

    // Members are built in declaration order, so the folder and clock exist before UpdateDefaults
    // and create() use them. The checker, declared after all the fakes, is destroyed first.
    TempDir dir;
    ManualTime time;
    UpdateDefaults defaults{dir.file(QStringLiteral("Tavlora.conf"))};
    FakeUpdateWorld world;
    FakeReleaseFeed &network = world.network;
    FakeAlerts &alerts = world.alerts;
    FakeWorkspace &workspace = world.workspace;
    std::unique_ptr<UpdateChecker> checker;
    QList<UpdateChecker::Outcome> outcomes;
};

TEST_F(UpdateCheckerTest, FirstLookFifteenSecondsAfterStartThenOnlyOncePerDay)
{
    checker->start();
    // 14,999 ms and then 1 ms pin the first look to exactly 15,000 ms after start().
    time.advance(14'999);
    EXPECT_TRUE(network.requests.isEmpty());
    time.advance(1);
    ASSERT_EQ(network.requests.size(), 1);
    EXPECT_EQ(network.requests[0].url, feed);
    // The response-size cap sent to the feed; the acceptance cases probe the same 16,384-byte
    // limit.
    EXPECT_EQ(network.requests[0].bodyLimit, 16384);
    // The attempt is recorded before any answer.
    EXPECT_DOUBLE_EQ(defaults.lastAttempt(), nowSeconds());
    network.answer(ok());
    ASSERT_EQ(alerts.titles(), QStringList{"Tavlora 1.2.0 is available"});
    // Closing the alert ends the check, so the later firings are not blocked by busy().
    alerts.choose(1);   // Later

    // The hourly timer lets nothing through within the day: its 24th firing
    // comes 15 s short of a day after the first look.
    for (int hour = 1; hour <= 24; ++hour)
        time.advance(3'600'000);
    EXPECT_TRUE(network.requests.isEmpty());
    // The first firing after the day has passed checks.
    time.advance(3'600'000);
    // This is the 25th firing, 90,000 s after start and 89,985 s after the first look, the first
    // past 86,400 s.
    EXPECT_EQ(network.requests.size(), 1);
}

TEST_F(UpdateCheckerTest, DailyGateEdgesAndTheSwitch)
{
    const double start = nowSeconds();
    // Time of the k-th hourly firing, in seconds from start; firing(2) is start + 7,200.
    auto firing = [&](int k) { return start + 3600.0 * k; };
    // Moves the clock forward, in whole seconds, from now to firing k.
    auto reachFiring = [&](int k) { time.advance(qint64(firing(k) - nowSeconds()) * 1000); };
    // With the attempt stored at start, the 15 s first look finds it too recent, so no request
    // happens before the first firing.
    defaults.setLastAttempt(start);   // no first look
    checker->start();

    // One second short of a day at the firing: nothing.
    defaults.setLastAttempt(firing(1) - 86400 + 1);
    reachFiring(1);
    EXPECT_TRUE(network.requests.isEmpty());
    // A stored attempt in the future (the clock was set back) also waits.
    defaults.setLastAttempt(firing(2) + 3600);
    reachFiring(2);
    EXPECT_TRUE(network.requests.isEmpty());
    // Automatic checks off: nothing, even long after the last attempt.
    defaults.setLastAttempt(0);
    defaults.setAutomaticallyCheck(false);
    reachFiring(3);
    EXPECT_TRUE(network.requests.isEmpty());
    // On again, exactly a day at the firing: the check runs.
    defaults.setAutomaticallyCheck(true);
    defaults.setLastAttempt(firing(4) - 86400);
    reachFiring(4);
    EXPECT_EQ(network.requests.size(), 1);
    // The answer is never given, so the check stays busy.
    EXPECT_TRUE(checker->busy());
}

TEST_F(UpdateCheckerTest, ARequestWhileACheckRunsIsDroppedWithoutAlert)
{
    checker->start();
    time.advance(15'000);
    ASSERT_EQ(network.requests.size(), 1);
    // The manual request arrives while the automatic one waits. It sends nothing and, below, shows
    // no alert of its own.
    checker->check(true);   // the automatic check waits for the network
    EXPECT_EQ(network.requests.size(), 1);
    // Same version and build as installed: not newer.
    network.answer(ok(releaseJson(QStringLiteral("1.1.0"), 7)));
    EXPECT_TRUE(alerts.shown.isEmpty());   // automatic and not newer: silent
    EXPECT_FALSE(checker->busy());

    // An open alert keeps the check busy.
    manualCheck(ok(releaseJson(QStringLiteral("1.1.0"), 7)));
    ASSERT_EQ(alerts.open.size(), 1);
    EXPECT_TRUE(checker->busy());
    checker->check(true);
    // While the up-to-date alert is open, a new manual check sends no request.
    EXPECT_TRUE(network.requests.isEmpty());
    alerts.choose(0);
    EXPECT_FALSE(checker->busy());
    // Only the first check's alert was ever shown; the dropped check added none.
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(UpdateCheckerTest, ManualAttemptIsStoredBeforeTheRequestAndFailuresWaitADay)
{
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    checker->check(true);
    // The attempt is already stored while the request is still unanswered.
    EXPECT_DOUBLE_EQ(defaults.lastAttempt(), nowSeconds());
    FeedResponse down;
    down.transportError = true;
    network.answer(down);
    ASSERT_EQ(alerts.shown.size(), 1);
    // A transport failure on a manual check shows the failure alert with a single OK button.
    EXPECT_EQ(alerts.shown[0], (Alert{"Couldn’t check for updates", checkFailedMessage, {"OK"}}));
    alerts.choose(0);

    // The automatic check does not retry before the day has passed.
    checker->start();
    time.advance(15'000);
    EXPECT_TRUE(network.requests.isEmpty());
}

TEST_F(UpdateCheckerTest, AcceptanceRulesOfTheAnswer)
{
    // Pads the accepted record with trailing spaces to an exact byte count. JSON ignores trailing
    // whitespace, so only the size differs. size must not be smaller than the record.
    auto padded = [](qsizetype size) {
        QByteArray body = releaseJson(QStringLiteral("1.1.0"), 7);
        body.append(QByteArray(size - body.size(), ' '));
        return body;
    };
    auto with = [](const std::function<void(FeedResponse &)> &change) {
        FeedResponse response = ok(releaseJson(QStringLiteral("1.1.0"), 7));
        change(response);
        return response;
    };
    // Only status 200 passes. The final URL must be HTTPS on the release host, but any path there
    // is fine. Up to 16,384 bytes pass. The record must be complete, and build 0 counts as
    // invalid. Accepted cases carry the installed version and build, so they end in "up to date".
    const struct {
        const char *name;
        FeedResponse response;
        bool accepted;
    } cases[] = {
        {"accepted", with([](FeedResponse &) {}), true},
        {"transport error", with([](FeedResponse &r) { r.transportError = true; }), false},
        {"not HTTP", with([](FeedResponse &r) { r.isHttp = false; }), false},
        {"status 201", with([](FeedResponse &r) { r.status = 201; }), false},
        {"status 304", with([](FeedResponse &r) { r.status = 304; }), false},
        {"status 404", with([](FeedResponse &r) { r.status = 404; }), false},
        {"no final URL", with([](FeedResponse &r) { r.finalUrl = QUrl(); }), false},
        {"plain HTTP at the end", with([](FeedResponse &r) { r.finalUrl = QUrl("http://tavlora.test/updates/latest.json"); }), false},
        {"redirected to another host", with([](FeedResponse &r) { r.finalUrl = QUrl("https://mirror.example/updates/latest.json"); }), false},
        {"redirected within the host", with([](FeedResponse &r) { r.finalUrl = QUrl("https://tavlora.test/feed/v2.json"); }), true},
        {"body of 16384 bytes", with([&](FeedResponse &r) { r.body = padded(16384); }), true},
        {"body of 16385 bytes", with([&](FeedResponse &r) { r.body = padded(16385); }), false},
        {"not JSON", with([](FeedResponse &r) { r.body = "<html>"; }), false},
        {"missing key", with([](FeedResponse &r) { r.body = R"({"version":"1.2.0","build":42})"; }), false},
        {"invalid record", with([](FeedResponse &r) { r.body = releaseJson(QStringLiteral("1.2.0"), 0); }), false},
    };
    for (const auto &c : cases) {
        alerts.shown.clear();
        // Button 0 answers each alert at once, so every case finishes and leaves the checker idle.
        // The automatic half then has no alert to answer.
        alerts.autoAnswer = 0;
        manualCheck(c.response);
        ASSERT_EQ(alerts.shown.size(), 1) << c.name;
        EXPECT_EQ(alerts.shown[0].title, c.accepted ? QStringLiteral("You’re up to date") : QStringLiteral("Couldn’t check for updates")) << c.name;
        EXPECT_FALSE(checker->busy()) << c.name;

        // Automatic checks fail silently.
        alerts.shown.clear();
        // Clears the attempt the manual check just stored before the automatic check runs.
        defaults.setLastAttempt(0);
        checker->check(false);
        network.answer(c.response);
        EXPECT_TRUE(alerts.shown.isEmpty()) << c.name;
        // An accepted answer that is not newer ends silent; a rejected one ends failed, with no
        // alert either way.
        EXPECT_EQ(outcomes.last(), c.accepted ? UpdateChecker::Outcome::silent : UpdateChecker::Outcome::failed) << c.name;
    }
}

TEST_F(UpdateCheckerTest, AlertTextsAndTheirButtons)
{
    create(QStringLiteral("1.1.0"), 7);
    manualCheck(ok(releaseJson(QStringLiteral("1.1.0"), 7)));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0],
              (Alert{"You’re up to date", "Tavlora 1.1.0 is the latest version available for this computer.", {"OK"}}));
    alerts.choose(0);

    // A release for a newer system is not offered either.
    manualCheck(ok(releaseJson(QStringLiteral("2.0"), 1, QStringLiteral("13"))));
    EXPECT_EQ(alerts.shown.last().title, QStringLiteral("You’re up to date"));
    alerts.choose(0);

    manualCheck(ok());
    // The message joins the installed version, the notes verbatim and the install instructions
    // with blank lines.
    const Alert expected{"Tavlora 1.2.0 is available",
                         "You’re using Tavlora 1.1.0.\n\nFaster pages.\n<b>not bold</b>\n\nUpdate opens the download. "
                         "Quit Tavlora and install the downloaded package to replace it; your layouts and settings "
                         "are kept.",
                         {"Update", "Later", "Skip This Version"},
                         1};
    EXPECT_EQ(alerts.shown.last(), expected);
    // Update opens the record's downloadURL through the workspace; the check ends once the open
    // succeeds.
    alerts.choose(0);   // Update
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0], QUrl("https://tavlora.test/downloads/Tavlora-1.2.0.deb"));
    EXPECT_FALSE(checker->busy());

    // Nothing on the desktop can open it: the verdict comes after the start,
    // and the check waits for it.
    workspace.openSucceeds = false;
    // The open fails, and its verdict is held until giveVerdict().
    workspace.holdsVerdicts = true;
    manualCheck(ok());
    const qsizetype before = alerts.shown.size();
    alerts.choose(0);
    // Choosing Update adds no alert while the verdict is pending.
    EXPECT_EQ(alerts.shown.size(), before);
    EXPECT_TRUE(checker->busy());
    // A failed verdict shows the fallback alert naming the release host.
    workspace.giveVerdict();
    EXPECT_EQ(alerts.shown.last(), (Alert{"Couldn’t open the download", "Visit tavlora.test to download the update.", {"OK"}}));
    EXPECT_TRUE(checker->busy());   // until that alert is gone
    alerts.choose(0);
    EXPECT_FALSE(checker->busy());
}

TEST_F(UpdateCheckerTest, SkipThisVersionSilencesAutomaticChecksForThatBuildOnly)
{
    // An automatic check with the stored attempt cleared, answered at once with body.
    auto automatic = [&](const QByteArray &body) {
        defaults.setLastAttempt(0);
        checker->check(false);
        network.answer(ok(body));
    };
    automatic(releaseJson());
    ASSERT_EQ(alerts.titles(), QStringList{"Tavlora 1.2.0 is available"});
    alerts.choose(2);   // Skip This Version
    // The skip is stored as "version (build)".
    EXPECT_EQ(defaults.skippedRelease(), QStringLiteral("1.2.0 (42)"));
    EXPECT_TRUE(workspace.opened.isEmpty());

    automatic(releaseJson());
    // Still only the first alert: the skipped build is dropped silently.
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(outcomes.last(), UpdateChecker::Outcome::silent);

    // A manual check offers it again; "Later" stores nothing.
    manualCheck(ok());
    EXPECT_EQ(alerts.shown.size(), 2);
    alerts.choose(1);
    EXPECT_EQ(defaults.skippedRelease(), QStringLiteral("1.2.0 (42)"));

    // A newer build of the same version is offered automatically.
    automatic(releaseJson(QStringLiteral("1.2.0"), 43));
    EXPECT_EQ(alerts.shown.size(), 3);
    alerts.choose(2);
    EXPECT_EQ(defaults.skippedRelease(), QStringLiteral("1.2.0 (43)"));
}

TEST_F(UpdateCheckerTest, SwitchTurnedOffDuringAnAutomaticCheckKeepsItSilent)
{
    defaults.setLastAttempt(0);
    checker->check(false);
    // The switch is turned off after the request left. The newer release it answers with is still
    // not offered.
    defaults.setAutomaticallyCheck(false);
    network.answer(ok());
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(checker->busy());

    // A manual check already running still offers its release.
    checker->check(true);
    network.answer(ok());
    EXPECT_EQ(alerts.titles(), QStringList{"Tavlora 1.2.0 is available"});
}

TEST_F(UpdateCheckerTest, NoVersionInThisBuildMakesAnyValidReleaseNewer)
{
    // Version 0.0.0 with build 0 loses to any valid release, here 0.0.1 build 1.
    create(QStringLiteral("0.0.0"), 0);
    manualCheck(ok(releaseJson(QStringLiteral("0.0.1"), 1)));
    EXPECT_EQ(alerts.titles(), QStringList{"Tavlora 0.0.1 is available"});

    // An installed version the checker cannot read fails the check.
    create(QStringLiteral("1.0-beta"), 0);
    alerts.choose(1);
    // "1.0-beta" is not a version the checker can compare, so even a valid answer ends in the
    // failure alert.
    manualCheck(ok());
    EXPECT_EQ(alerts.shown.last().title, QStringLiteral("Couldn’t check for updates"));
}

TEST(UpdateDefaultsTest, KeysInTheSettingsFile)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("Tavlora.conf"));
    {
        UpdateDefaults defaults(file);
        EXPECT_TRUE(defaults.automaticallyCheck());
        // A missing file reads as: automatic checks on, attempt 0, no skipped release.
        EXPECT_EQ(defaults.lastAttempt(), 0);
        EXPECT_EQ(defaults.skippedRelease(), std::nullopt);
        defaults.setAutomaticallyCheck(false);
        defaults.setLastAttempt(1767603600.5);
        defaults.setSkippedRelease(QStringLiteral("1.2.0 (42)"));
    }
    // The values sit in the INI file under flat "updates."-prefixed keys.
    QSettings raw(file, QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("updates.automaticallyCheck")).toBool(), false);
    EXPECT_DOUBLE_EQ(raw.value(QStringLiteral("updates.lastAttempt")).toDouble(), 1767603600.5);
    EXPECT_EQ(raw.value(QStringLiteral("updates.skippedRelease")).toString(), QStringLiteral("1.2.0 (42)"));
    // A fresh instance on the same file reads the stored switch back.
    UpdateDefaults again(file);
    EXPECT_FALSE(again.automaticallyCheck());
}

} // namespace
