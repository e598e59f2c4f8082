/*
 * Tests LegacyDriver, which pauses a systemd user unit through an injected command runner and a
 * marker file in a data folder, then starts the unit again on restore. Each test scripts the
 * runner's exit codes per systemctl verb and calls suspend before restore. It then checks the
 * recorded argument lists, the suspended flag, whether the marker exists and the lines handed to
 * the log callback. The marker must be on disk before the stop, and it goes away only after a
 * start succeeds.
 */
#include "touch/LegacyDriver.h"

#include "FakeCommandRunner.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <unistd.h>

using namespace tavlora;
using tavlora::test::FakeCommandRunner;
using tavlora::test::TempDir;

namespace {

// The unit name shared by the drivers and the expected command lines, except the one test that
// checks a path-like label.
const QString unit = QStringLiteral("xeneon-edge-touch.service");

// Builds the argument list the driver is expected to pass to systemctl; for example,
// command("stop") gives {"--user", "stop", "--", unit}. Only is-active gets "--quiet", so its
// answer is its exit code alone, and "--" keeps the unit name from being read as an option.
QStringList command(const QString &verb)
{
    if (verb == QStringLiteral("is-active"))
        return {"--user", "is-active", "--quiet", "--", unit};
    return {"--user", verb, "--", unit};
}

// Members are built in declaration order, so dir, runner and lines exist before driver takes a
// reference to runner and a callback that appends to lines.
struct LegacyDriverTest : ::testing::Test {
    TempDir dir;
    FakeCommandRunner runner;
    QStringList lines;
    LegacyDriver driver{unit, dir.file(QStringLiteral("Vorn")), runner, [this](const QString &l) { lines << l; }};
};

// The accepted names are made of letters, digits, '-', '_', '@' and '.'. The rejected ones are
// empty, dots only, or contain a path separator, a space, shell characters, a newline or a
// non-ASCII letter.
TEST(LegacyDriverName, AcceptsOnlyPlainUnitNames)
{
    const struct {
        const char *name;
        bool plain;
    } cases[] = {{"xeneon-edge-touch.service", true}, {"touch@1.service", true}, {"a_b-C9", true},
                 {"", false}, {".", false}, {"..", false}, {"../evil", false}, {"a b", false},
                 {"a;rm -rf", false}, {"a/b", false}, {"unit\n", false}, {"tëst", false}};
    for (const auto &c : cases)
        EXPECT_EQ(LegacyDriver::isPlainUnitName(QString::fromUtf8(c.name)), c.plain) << c.name;
    // The length limit sits between 255 and 256 characters: 255 is still accepted, 256 is not.
    EXPECT_TRUE(LegacyDriver::isPlainUnitName(QString(255, u'a')));
    EXPECT_FALSE(LegacyDriver::isPlainUnitName(QString(256, u'a')));
}

// In the second case the stop exits with -1 and the driver asks is-active again; exit code 3 means
// the unit is down, so the driver keeps the pause and the restore starts the unit. That extra
// check is the second is-active in the expected verbs.
TEST(LegacyDriverStop, AnActiveDriverStoppedOrMaybeStoppedIsStartedAgain)
{
    const struct {
        const char *name;
        QList<int> isActive;   // before the stop, (after a failed stop,) at the restore
        int stop;
        QStringList verbs;
        QString pausedLine;
    } cases[] = {
        {"stopped", {0, 3}, 0, {"is-active", "stop", "is-active", "start"},
         QStringLiteral("Paused the legacy mouse driver for exclusive touch access.")},
        // The stop ran past its time-out, but systemd took the unit down.
        {"stop timed out", {0, 3, 3}, -1, {"is-active", "stop", "is-active", "is-active", "start"},
         QStringLiteral("The legacy mouse driver did not confirm its stop; it will be started again.")},
    };
    for (const auto &c : cases) {
        TempDir dir;
        FakeCommandRunner runner;
        QStringList lines;
        LegacyDriver driver(unit, dir.file(QStringLiteral("Vorn")), runner, [&lines](const QString &l) { lines << l; });
        // Each verb's exit codes are given in the order its calls are made.
        runner.answers[QStringLiteral("is-active")] = c.isActive;
        runner.answers[QStringLiteral("stop")] = {c.stop};
        driver.suspend();
        EXPECT_TRUE(driver.suspended()) << c.name;
        EXPECT_TRUE(QFile::exists(driver.markerPath())) << c.name;
        driver.restore();
        EXPECT_FALSE(driver.suspended()) << c.name;
        EXPECT_FALSE(QFile::exists(driver.markerPath())) << c.name;
        QList<QStringList> expected;
        for (const QString &verb : c.verbs)
            expected << command(verb);
        EXPECT_EQ(runner.argumentLists(), expected) << c.name;
        // Every call goes to the same absolute systemctl path with the driver's own time-out
        // constant.
        for (const auto &call : runner.calls) {
            EXPECT_EQ(call.program, QStringLiteral("/usr/bin/systemctl"));
            EXPECT_EQ(call.timeoutMs, LegacyDriver::commandTimeoutMs);
        }
        EXPECT_EQ(lines, (QStringList{c.pausedLine, "Restored the legacy mouse driver."})) << c.name;
    }
}

// Exit code 3 from is-active means the unit is not running, so suspend takes no ownership, restore
// has nothing to start, and nothing is logged.
TEST_F(LegacyDriverTest, InactiveDriverIsLeftAloneAndRestoreDoesNothing)
{
    runner.answers[QStringLiteral("is-active")] = {3};
    driver.suspend();
    driver.restore();
    EXPECT_FALSE(driver.suspended());
    EXPECT_EQ(runner.argumentLists(), QList<QStringList>{command("is-active")});
    EXPECT_TRUE(lines.isEmpty());
}

// The marker is written before the stop (see the ordering test below), so a stop that exits with 1
// must also remove it again.
TEST_F(LegacyDriverTest, FailedStopLeavesFlagClearAndNoMarker)
{
    runner.answers[QStringLiteral("is-active")] = {0};
    runner.answers[QStringLiteral("stop")] = {1};
    driver.suspend();
    EXPECT_FALSE(driver.suspended());
    EXPECT_FALSE(QFile::exists(driver.markerPath()));
}

// The first start exits with -1, so the flag and the marker stay and the restore can be tried
// again. The second restore gets start's next answer, 0, and clears both.
TEST_F(LegacyDriverTest, FailedStartKeepsFlagAndMarkerForALaterRestore)
{
    runner.answers[QStringLiteral("is-active")] = {0, 3};
    runner.answers[QStringLiteral("start")] = {-1, 0};
    driver.suspend();
    driver.restore();
    EXPECT_TRUE(driver.suspended());
    EXPECT_TRUE(QFile::exists(driver.markerPath()));
    driver.restore();
    EXPECT_FALSE(driver.suspended());
    EXPECT_FALSE(QFile::exists(driver.markerPath()));
}

// A marker left by an earlier run makes the driver the owner even though the unit is inactive now.
// The expected calls are is-active at suspend, then is-active and start at restore.
TEST_F(LegacyDriverTest, MarkerFromAnEarlierRunIsTakenOverAndRestored)
{
    dir.write(QStringLiteral("Vorn/legacy-driver-paused"), {});
    runner.answers[QStringLiteral("is-active")] = {3};
    driver.suspend();
    EXPECT_TRUE(driver.suspended());
    driver.restore();
    EXPECT_FALSE(driver.suspended());
    EXPECT_FALSE(QFile::exists(driver.markerPath()));
    EXPECT_EQ(runner.argumentLists(),
              (QList<QStringList>{command("is-active"), command("is-active"), command("start")}));
}

// After a crash the marker is the only record that the driver is ours to
// start again: it is on disk before the stop.
TEST_F(LegacyDriverTest, TheMarkerIsOnDiskBeforeTheDriverStops)
{
    // onRun sees each call as the runner handles it, so the hook checks the marker at the moment
    // the stop command runs.
    runner.answers[QStringLiteral("is-active")] = {0, 3};
    std::optional<bool> markedAtStop;
    runner.onRun = [&](const FakeCommandRunner::Call &call) {
        if (call.arguments.value(1) == QStringLiteral("stop"))
            markedAtStop = QFileInfo(driver.markerPath()).isFile();
    };
    driver.suspend();
    EXPECT_EQ(markedAtStop, std::optional<bool>(true));
    EXPECT_TRUE(driver.suspended());
}

// A pause that cannot be recorded does not happen: the driver is not
// stopped, nothing claims it was paused, and a stop starts nothing.
TEST(LegacyDriverStop, AMarkerThatCannotBeWrittenLeavesTheDriverRunning)
{
    // Each fixture puts something in the marker's way: a file where the data folder should be, a
    // folder where the marker file should be, or a folder without write permission.
    const struct {
        const char *name;
        std::function<void(const TempDir &)> fixture;
        bool failsForRoot;   // root writes into a read-only folder all the same
    } cases[] = {
        {"data folder is a file", [](const TempDir &dir) { dir.write(QStringLiteral("Vorn"), "x"); }, true},
        {"a folder in the marker's place",
         [](const TempDir &dir) { dir.write(QStringLiteral("Vorn/legacy-driver-paused/inside"), "x"); }, true},
        {"read-only data folder",
         [](const TempDir &dir) {
             QDir().mkpath(dir.file(QStringLiteral("Vorn")));
             QFile::setPermissions(dir.file(QStringLiteral("Vorn")), QFile::ReadOwner | QFile::ExeOwner);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The read-only case cannot fail for root, so it is skipped there.
        if (!c.failsForRoot && ::geteuid() == 0)
            continue;
        TempDir dir;
        c.fixture(dir);
        FakeCommandRunner runner;
        QStringList lines;
        LegacyDriver driver(unit, dir.file(QStringLiteral("Vorn")), runner, [&lines](const QString &l) { lines << l; });
        driver.suspend();
        EXPECT_FALSE(driver.suspended());
        driver.restore();
        // Only the opening is-active ran: no stop, and the restore started nothing because nothing
        // was paused.
        EXPECT_EQ(runner.argumentLists(), QList<QStringList>{command("is-active")});
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().startsWith(
            QStringLiteral("Left the legacy mouse driver running: its pause couldn’t be recorded (")))
            << lines.first().toStdString();
        // Gives the owner write permission again so TempDir can delete the folder after the
        // read-only case.
        QFile::setPermissions(dir.file(QStringLiteral("Vorn")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A path-like unit name makes the driver unusable. Neither suspend nor restore runs any command,
// and the existing marker is left where it is.
TEST_F(LegacyDriverTest, UnsafeLabelNeverReachesACommand)
{
    dir.write(QStringLiteral("Vorn/legacy-driver-paused"), {});
    LegacyDriver unsafe(QStringLiteral("../../evil.service"), dir.file(QStringLiteral("Vorn")), runner, {});
    EXPECT_FALSE(unsafe.isUsable());
    unsafe.suspend();
    unsafe.restore();
    EXPECT_TRUE(runner.calls.isEmpty());
    EXPECT_TRUE(QFile::exists(unsafe.markerPath()));
}

} // namespace
