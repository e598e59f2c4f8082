/*
 * Tests the direct touch controller against a fake HID backend, a fake command runner and a manual
 * clock that also serves as its scheduler, so retries run only when a test advances time. Each
 * fixture builds the controller through makeController, keeps raw pointers to the fakes that the
 * controller then owns, and records every sample, cancel and status change. The cases cover
 * opening with its retry limit, the failure texts, plug and unplug, pausing and restoring a legacy
 * driver unit through the runner, and stopping or switching off during retries. A second fixture
 * attaches a gesture machine, so HID reports drive gestures end to end.
 */
#include "touch/DirectTouchController.h"

#include "FakeCommandRunner.h"
#include "FakeHidDeviceBackend.h"
#include "GestureFixture.h"
#include "QtPrinters.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Stands in for the settings: the switch is a public field that tests flip between calls, and the
// support folder is where the controller's log and the paused-driver marker end up.
class FakeStore final : public DirectTouchStore {
public:
    explicit FakeStore(QString folder) : m_folder(std::move(folder)) {}
    bool directTouchEnabled() const override { return enabled; }
    QString supportFolder() const override { return m_folder; }
    bool enabled = true;

private:
    QString m_folder;
};

// The legacy driver's unit label; it appears as the last argument of the runner's start and stop
// calls.
const QString unit = QStringLiteral("xeneon-edge-touch.service");
// Logged once per open attempt, so nine attempts leave nine copies; access prints as 0 with the
// backend's default access answer.
const QString permissionLine = QStringLiteral(
    "Touch permissions: Device access=0, Accessibility=true; app=/usr/bin/tavlora, bundle=unknown");

// A controller on fakes; no legacy driver is active unless a test says so.
std::unique_ptr<DirectTouchController> makeController(FakeStore &store, ManualTime &time, const QString &label,
                                                      FakeHidDeviceBackend *&hid, FakeCommandRunner *&runner)
{
    // The controller takes ownership of both fakes, so the raw pointers handed back stay valid
    // only while that controller lives.
    auto ownedHid = std::make_unique<FakeHidDeviceBackend>();
    auto ownedRunner = std::make_unique<FakeCommandRunner>();
    hid = ownedHid.get();
    runner = ownedRunner.get();
    // By default is-active answers 3; tests that want the legacy unit seen as active queue 0
    // first, which leads to a stop and a later start.
    runner->answers[QStringLiteral("is-active")] = {3};
    DirectTouchController::Dependencies d;
    d.store = &store;
    d.hid = std::move(ownedHid);
    d.runner = std::move(ownedRunner);
    // One ManualTime is both clock and scheduler, so scheduled retries fire only when a test calls
    // advance.
    d.clock = &time;
    d.scheduler = &time;
    d.legacyLabel = label;
    d.process.applicationPath = QStringLiteral("/usr/bin/tavlora");
    return std::make_unique<DirectTouchController>(std::move(d));
}

class DirectTouchControllerTest : public ::testing::Test {
protected:
    // Every test starts with a controller for the normal unit label; create() can rebuild it
    // during a test.
    DirectTouchControllerTest() { create(unit); }

    void create(const QString &label)
    {
        // The old controller goes before the new one is made, so two never share the store and log
        // folder at once.
        controller.reset();
        controller = makeController(store, time, label, hid, runner);
        // The first function collects samples, the second counts cancels: a connection counts as
        // one cancel and an unplug as another.
        controller->setSampleHandler({[this](const TouchSample &s) { samples.push_back(s); },
                                      [this] { ++cancels; }});
        // Keeps every status text in order, so tests check the sequence and not only the final
        // text.
        QObject::connect(controller.get(), &DirectTouchController::statusChanged, [this] {
            statuses << controller->status();
        });
    }

    // The log's messages without their time stamps.
    QStringList logMessages() const
    {
        QStringList messages;
        // Flushing first makes buffered lines reach the file; with no controller, only what was
        // already written is read.
        if (controller)
            controller->flushLog();
        const QString text = QString::fromUtf8(dir.read(QStringLiteral("Vorn/touch.log")));
        // Each line starts with a time stamp of fixed length; mid cuts that many characters, so
        // the literal only gives the length.
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
            messages << line.mid(QStringLiteral("2026-01-05T09:00:00Z ").size());
        return messages;
    }

    // The second argument of each runner call is the verb after --user, as in {--user, start, --,
    // unit}.
    QStringList verbs() const
    {
        QStringList list;
        for (const auto &call : runner->calls)
            list << call.arguments.value(1);
        return list;
    }

    TempDir dir;
    ManualTime time;
    FakeStore store{dir.file(QStringLiteral("Vorn"))};
    FakeHidDeviceBackend *hid = nullptr;
    FakeCommandRunner *runner = nullptr;
    std::unique_ptr<DirectTouchController> controller;
    std::vector<TouchSample> samples;
    QStringList statuses;
    int cancels = 0;
};

TEST_F(DirectTouchControllerTest, StartsIdleWithTheInitialStatus)
{
    EXPECT_EQ(controller->status(), QStringLiteral("Starting…"));
    EXPECT_FALSE(controller->inputMonitoringDenied());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(hid->opens, 0);
    EXPECT_FALSE(controller->feedback().has_value());
    EXPECT_EQ(controller->pageIndicatorRevision(), 0);
}

// With the switch off, start() opens nothing and runs no command.
TEST_F(DirectTouchControllerTest, StartWithSwitchOffDoesNothing)
{
    store.enabled = false;
    controller->start();
    EXPECT_EQ(hid->opens, 0);
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_FALSE(controller->isStarting());
}

// Nine busy answers: one open at start, then a retry every 250 ms. After 7 × 250 = 1750 ms there
// are eight opens; the ninth at 2000 ms gives up with nothing left scheduled. The legacy unit,
// found active, is stopped before and started again after.
TEST_F(DirectTouchControllerTest, ExclusiveAccessIsRetriedNineTimesThenGivesUp)
{
    hid->openCodes = QList<qint32>(9, HidReturn::exclusiveAccess);
    runner->answers[QStringLiteral("is-active")] = {0, 3};
    controller->start();
    EXPECT_EQ(controller->status(), QStringLiteral("Switching from mouse mode to direct touch…"));
    controller->start();   // a second start while retrying does nothing
    EXPECT_EQ(hid->opens, 1);

    time.advance(7 * 250);
    EXPECT_EQ(hid->opens, 8);
    EXPECT_TRUE(controller->isStarting());
    EXPECT_EQ(controller->status(), QStringLiteral("Switching from mouse mode to direct touch…"));

    time.advance(250);
    EXPECT_EQ(hid->opens, 9);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->status(), QStringLiteral("Another app is using the touchscreen"));
    EXPECT_EQ(time.pendingCount(), 0);
    EXPECT_EQ(verbs(), (QStringList{"is-active", "stop", "is-active", "start"}));
    EXPECT_FALSE(controller->suspendedLegacyDriver());

    // The permission line is logged for every attempt, but the failure only once, when giving up;
    // the log opens with the pause and ends with the restore.
    const QStringList log = logMessages();
    EXPECT_EQ(log.count(permissionLine), 9);
    EXPECT_EQ(log.filter(QStringLiteral("Touch open failed")),
              QStringList{"Touch open failed 0xE00002C5: Another app is using the touchscreen"});
    EXPECT_EQ(log.first(), QStringLiteral("Paused the legacy mouse driver for exclusive touch access."));
    EXPECT_EQ(log.last(), QStringLiteral("Restored the legacy mouse driver."));
}

// Each row holds an open code, the access answer, the expected status and whether input monitoring
// counts as denied; notPermitted counts as denied unless access is granted.
TEST_F(DirectTouchControllerTest, OpenFailuresGiveTheirStatusTexts)
{
    const struct {
        qint32 code;
        HidAccess access;
        const char *status;
        bool denied;
    } cases[] = {
        {HidReturn::notPermitted, HidAccess::denied,
         "Mouse fallback · the udev rule does not grant this copy of Tavlora direct touch access", true},
        {HidReturn::notPermitted, HidAccess::unknown,
         "Mouse fallback · the udev rule does not grant this copy of Tavlora direct touch access", true},
        {HidReturn::notPermitted, HidAccess::granted, "Touch access unavailable (0xE00002E2)", false},
        {HidReturn::error, HidAccess::denied, "Touch access unavailable (0xE00002BC)", false},
        {HidReturn::noDevice, HidAccess::granted, "Touch access unavailable (0xE00002C0)", false},
    };
    for (const auto &c : cases) {
        // Removing the log keeps the checked messages to this case; create() also rebuilds the
        // fakes.
        QFile::remove(dir.file(QStringLiteral("Vorn/touch.log")));
        create(unit);
        hid->openCodes = {c.code};
        hid->accessAnswer = c.access;
        controller->start();
        const QString status = QString::fromUtf8(c.status);
        EXPECT_EQ(controller->status(), status);
        EXPECT_EQ(controller->inputMonitoringDenied(), c.denied) << c.status;
        EXPECT_EQ(hid->opens, 1);
        EXPECT_FALSE(controller->isStarting());
        // The expected line is rebuilt from the code, printed as 0x and eight upper-case hex
        // digits, followed by the status.
        EXPECT_EQ(logMessages().last(), QStringLiteral("Touch open failed %1: ")
                                            .arg(QString::asprintf("0x%08X", quint32(c.code))) + status);
        // int(c.access) is the enum's numeric value, which the permission line prints.
        EXPECT_EQ(logMessages().filter(QStringLiteral("Touch permissions:")),
                  QStringList{QStringLiteral("Touch permissions: Device access=%1, Accessibility=true; "
                                             "app=/usr/bin/tavlora, bundle=unknown")
                                  .arg(int(c.access))});
    }
    // Denial stays until stop().
    controller->stop();
    create(unit);
    hid->openCodes = {HidReturn::notPermitted};
    hid->accessAnswer = HidAccess::denied;
    controller->start();
    ASSERT_TRUE(controller->inputMonitoringDenied());
    controller->stop();
    EXPECT_FALSE(controller->inputMonitoringDenied());
    // After stop the status is the standard mouse text, whatever failure came before.
    EXPECT_EQ(controller->status(), QStringLiteral("Standard mouse mode"));
}

TEST_F(DirectTouchControllerTest, ConnectionFollowsPlugAndUnplug)
{
    controller->start();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->status(), QStringLiteral("Waiting for the Edge’s USB connection"));
    hid->plug({QStringLiteral("edge"), std::nullopt});
    EXPECT_EQ(controller->status(), QStringLiteral("Direct touch connected"));
    EXPECT_EQ(cancels, 1);
    // x 16383 is the full scale and y 0 the top, so the sample lands at the normalised point (1,
    // 0).
    hid->deliver(QStringLiteral("edge"), touchReport(true, 16383, 0));
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0], (TouchSample{TouchSample::Phase::began, QPointF(1, 0)}));
    hid->unplug(QStringLiteral("edge"));
    EXPECT_EQ(controller->status(), QStringLiteral("Waiting for the Edge’s USB connection"));
    EXPECT_EQ(cancels, 2);
    // mid(1) drops the first line, which the open writes before the start message.
    EXPECT_EQ(logMessages().mid(1), (QStringList{"Direct touch started. No desktop mouse events are posted.",
                                                 "Direct touch connected",
                                                 "Waiting for the Edge’s USB connection"}));
}

// A device plugged in while running that cannot be seized puts the controller back into starting;
// the give-up path must also restore the paused legacy unit.
TEST_F(DirectTouchControllerTest, HotPluggedDeviceThatCannotBeSeizedGoesThroughTheFailedStart)
{
    runner->answers[QStringLiteral("is-active")] = {0, 3};
    controller->start();
    ASSERT_TRUE(controller->isRunning());
    ASSERT_TRUE(controller->suspendedLegacyDriver());

    // Plugged in while another program holds it: every reopen finds it busy.
    hid->openCodes = QList<qint32>(9, HidReturn::exclusiveAccess);
    hid->plugUnseizable(HidReturn::exclusiveAccess);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_TRUE(controller->isStarting());
    EXPECT_NE(controller->status(), QStringLiteral("Direct touch connected"));
    // A zero advance runs the retry that is already due without moving time: opens becomes 2.
    // Eight more 250 ms steps bring it to 10, and the attempt gives up.
    time.advance(0);
    EXPECT_EQ(hid->opens, 2);
    EXPECT_EQ(controller->status(), QStringLiteral("Switching from mouse mode to direct touch…"));
    time.advance(8 * 250);
    EXPECT_EQ(hid->opens, 10);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(hid->isOpen);
    EXPECT_EQ(controller->status(), QStringLiteral("Another app is using the touchscreen"));
    EXPECT_FALSE(controller->suspendedLegacyDriver());
    EXPECT_EQ(logMessages().filter(QStringLiteral("Touch open failed")),
              QStringList{"Touch open failed 0xE00002C5: Another app is using the touchscreen"});
}

// One busy answer, then success: the retry after 250 ms finds the device present and connects.
TEST_F(DirectTouchControllerTest, HotPlugSeizeFailureRecoversWhenTheDeviceFreesUp)
{
    controller->start();
    hid->openCodes = {HidReturn::exclusiveAccess, HidReturn::success};
    hid->present = {{QStringLiteral("edge"), std::nullopt}};
    hid->plugUnseizable(HidReturn::exclusiveAccess);
    time.advance(250);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->status(), QStringLiteral("Direct touch connected"));
    // Stopped meanwhile, a late failure report changes nothing.
    controller->stop();
    // A failure reported after stop must neither schedule retries nor change the status.
    hid->plugUnseizable(HidReturn::exclusiveAccess);
    time.advance(1000);
    EXPECT_EQ(hid->opens, 3);
    EXPECT_EQ(controller->status(), QStringLiteral("Standard mouse mode"));
}

// Busy first, then success with the device already present: the status goes straight to connected
// and never passes through waiting.
TEST_F(DirectTouchControllerTest, DevicePresentAtOpenLeavesConnected)
{
    hid->openCodes = {HidReturn::exclusiveAccess, HidReturn::success};
    hid->present = {{QStringLiteral("edge"), std::nullopt}};
    controller->start();
    time.advance(250);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->status(), QStringLiteral("Direct touch connected"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Direct touch connected"));
    EXPECT_FALSE(statuses.contains(QStringLiteral("Waiting for the Edge’s USB connection")));
}

// Stop raises the start generation by one, so the retry scheduled before it does nothing: 5000 ms
// later there is still one open.
TEST_F(DirectTouchControllerTest, StopDuringRetriesMakesThePendingRetryHarmless)
{
    hid->openCodes = QList<qint32>(9, HidReturn::exclusiveAccess);
    controller->start();
    const int generation = controller->startGeneration();
    controller->stop();
    EXPECT_EQ(controller->startGeneration(), generation + 1);
    time.advance(5000);
    EXPECT_EQ(hid->opens, 1);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(controller->status(), QStringLiteral("Standard mouse mode"));
    // Stop counts as one cancel.
    EXPECT_EQ(cancels, 1);
}

// Switched off between retries, the retry at 250 ms stops instead of opening and restores the
// legacy unit.
TEST_F(DirectTouchControllerTest, SwitchedOffDuringRetriesEndsAsAStop)
{
    hid->openCodes = QList<qint32>(9, HidReturn::exclusiveAccess);
    runner->answers[QStringLiteral("is-active")] = {0, 3};
    controller->start();
    ASSERT_TRUE(controller->suspendedLegacyDriver());
    store.enabled = false;
    time.advance(250);
    EXPECT_EQ(hid->opens, 1);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(controller->status(), QStringLiteral("Standard mouse mode"));
    EXPECT_FALSE(controller->suspendedLegacyDriver());
    EXPECT_EQ(verbs(), (QStringList{"is-active", "stop", "is-active", "start"}));
    // A later start is possible again.
    store.enabled = true;
    controller->start();
    // A second open shows the ended attempt left nothing in the way of a new start.
    EXPECT_EQ(hid->opens, 2);
}

// refreshMode starts when switched on and idle, does nothing while running, and stops when
// switched off.
TEST_F(DirectTouchControllerTest, RefreshModeAppliesTheSwitch)
{
    controller->refreshMode();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(statuses.first(), QStringLiteral("Waiting for the Edge’s USB connection"));
    controller->refreshMode();   // running: nothing
    EXPECT_EQ(hid->opens, 1);
    store.enabled = false;
    controller->refreshMode();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->status(), QStringLiteral("Standard mouse mode"));
    store.enabled = true;
    hid->openCodes = {HidReturn::exclusiveAccess};
    controller->refreshMode();
    // mid(2) skips the two changes from the first start and the stop; the new start shows
    // Starting… and then the switching text.
    EXPECT_EQ(statuses.mid(2), (QStringList{"Starting…", "Switching from mouse mode to direct touch…"}));
}

// A marker file left by an earlier run counts as a paused legacy unit even while the unit is
// inactive; stop deletes the marker and starts the unit.
TEST_F(DirectTouchControllerTest, MarkerFromAnEarlierRunIsRestoredAtTheNextStop)
{
    dir.write(QStringLiteral("Vorn/legacy-driver-paused"), {});
    runner->answers[QStringLiteral("is-active")] = {3};
    controller->start();
    EXPECT_TRUE(controller->suspendedLegacyDriver());
    controller->stop();
    EXPECT_FALSE(controller->suspendedLegacyDriver());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Vorn/legacy-driver-paused"))));
    EXPECT_EQ(runner->argumentLists().last(), (QStringList{"--user", "start", "--", unit}));
}

TEST_F(DirectTouchControllerTest, UnsafeLegacyLabelIsIgnoredAndLogged)
{
    // The label holds a separator and spaces, so it is not a plain unit name: no command runs and
    // the first log line says so.
    create(QStringLiteral("x.service; rm -rf ~"));
    controller->start();
    controller->stop();
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_EQ(logMessages().first(), QStringLiteral("Legacy driver setting ignored: it is not a plain systemd unit name."));
}

// The controller wired to a real gesture machine on the fixture's desktop.
class DirectTouchGesturesTest : public GestureFixture {
protected:
    DirectTouchGesturesTest()
        : controller(makeController(store, time, unit, hid, runner))
    {
        // Attaching the fixture's machine lets samples drive real gestures; time and machine come
        // from the fixture.
        controller->attachGestures(&machine);
    }

    // Report 7 for a point of the 2560 x 720 touch display.
    static QByteArray reportAt(bool touching, QPointF p)
    {
        // Scales pixels to report units, x over 2560 to 0..16383 and y over 720 to 0..9599; (150,
        // 250) gives (960, 3333).
        return touchReport(touching, qRound(p.x() / 2560 * 16383), qRound(p.y() / 720 * 9599));
    }

    TempDir dir;
    FakeStore store{dir.file(QStringLiteral("Vorn"))};
    FakeHidDeviceBackend *hid = nullptr;
    FakeCommandRunner *runner = nullptr;
    std::unique_ptr<DirectTouchController> controller;
};

// A press publishes the machine's feedback through the controller; the release completes a tap on
// the play frame and clears the feedback.
TEST_F(DirectTouchGesturesTest, SamplesDriveTheMachineAndItsFieldsArePublished)
{
    int feedbackSignals = 0;
    QObject::connect(controller.get(), &DirectTouchController::feedbackChanged, [&] { ++feedbackSignals; });
    controller->start();
    hid->plug({QStringLiteral("edge"), std::nullopt});

    hid->deliver(QStringLiteral("edge"), reportAt(true, QPointF(150, 250)));
    ASSERT_TRUE(controller->feedback().has_value());
    EXPECT_EQ(controller->feedback(), machine.feedback());
    EXPECT_EQ(controller->feedback()->frame, playFrame);
    // At least one signal, since a press can change the feedback more than once.
    EXPECT_GE(feedbackSignals, 1);

    hid->deliver(QStringLiteral("edge"), reportAt(false, QPointF(150, 250)));
    EXPECT_EQ(playTaps, 1);
    EXPECT_FALSE(controller->feedback().has_value());
}

TEST_F(DirectTouchGesturesTest, UnplugCancelsTheGestureInProgress)
{
    controller->start();
    hid->plug({QStringLiteral("edge"), std::nullopt});
    hid->deliver(QStringLiteral("edge"), reportAt(true, QPointF(150, 250)));
    ASSERT_TRUE(machine.gesture().has_value());
    // Unplugging cancels the gesture in progress, so no tap is counted and the feedback is
    // cleared.
    hid->unplug(QStringLiteral("edge"));
    EXPECT_FALSE(machine.gesture().has_value());
    EXPECT_FALSE(controller->feedback().has_value());
    EXPECT_EQ(playTaps, 0);
}

} // namespace
