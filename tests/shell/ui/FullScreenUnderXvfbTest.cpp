/*
 * Checks how the dashboard's full-screen transition ends on a real X server. When the window
 * manager refuses, the application falls back to the preview with a message and never opens the
 * touch device. When it grants, the window covers the screen and touch starts exactly once. Each
 * TEST plays one of two roles, chosen by an environment variable. The parent starts Xvfb and a
 * test window manager, then reruns this executable filtered to the same test with the variable
 * set, and judges the child by its exit and the gtest pass line. The child launches AppDelegate
 * against that server with fake display, HID and command-runner dependencies.
 */
#include "app/DashboardPlacement.h"
#include "app/VornStore.h"
#include "platform/DisplayIdentity.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/DashboardWindow.h"
#include "shell/ui/PlacementScreens.h"
#include "support/TempDir.h"
#include "support/XvfbRun.h"
#include "touch/FakeCommandRunner.h"
#include "touch/FakeHidDeviceBackend.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// Set in the copy of this program that runs the application on Xvfb.
constexpr char childVariable[] = "TAVLORA_FULL_SCREEN_CHILD";
// Passed to the test window manager as its first argument.
constexpr int panelHeight = 32;

// Reports no connected displays; launch marks the first placement screen as the touch display
// itself.
class NoDisplays final : public DisplayIdentifier {
public:
    QList<ConnectedDisplay> connectedDisplays() const override { return {}; }
};

// Processes events in 20 ms slices until the condition holds or ms elapse, then returns one last
// evaluation, so a condition met in the final slice still counts.
bool waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// app is declared last, so it is destroyed first, before the displays and the resource directory
// it was given. hid does not own the backend; it points into the one handed to the touch
// controller.
struct Application {
    test::TempDir resources;
    NoDisplays displays;
    test::FakeHidDeviceBackend *hid = nullptr;
    std::unique_ptr<AppDelegate> app;
};

// The application on the X server, its one screen being the touch display.
void launch(Application &a)
{
    // The parent sets QT_QPA_PLATFORM to xcb for the child, so any other platform means the wrong
    // process is running this.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppDelegate::Options options;
    options.arguments = {QStringLiteral("tavlora")};
    options.resources = a.resources.path();
    options.displays = &a.displays;
    // Called by AppDelegate to obtain screens. Index 0 is written without a check, so at least one
    // screen must exist.
    options.screens = [&a] {
        PlacementScreens screens = currentPlacementScreens(a.displays);
        screens.screens[0].displayID = 77;
        screens.screens[0].touchDisplay = true;
        screens.screens[0].localizedName = QStringLiteral("XENEON EDGE");
        return screens;
    };
    // The HID backend reports one present device, and the runner returns a canned answer for
    // is-active. a.hid is taken before the backend is moved into the dependencies, so the tests
    // can still read its opens counter.
    options.touchDependencies = [&a](DirectTouchController::Dependencies &d) {
        auto backend = std::make_unique<test::FakeHidDeviceBackend>();
        backend->present = {{QStringLiteral("edge"), std::nullopt}};
        a.hid = backend.get();
        d.hid = std::move(backend);
        auto runner = std::make_unique<test::FakeCommandRunner>();
        runner->answers[QStringLiteral("is-active")] = {3};
        d.runner = std::move(runner);
        d.legacyLabel.clear();
    };
    a.app = std::make_unique<AppDelegate>(options);
    a.app->finishLaunching();
    // A non-null hid shows that the touchDependencies callback ran while the application was
    // created or launched.
    ASSERT_NE(a.hid, nullptr);
}

void refusedFullScreenEndsInThePreview()
{
    Application a;
    launch(a);
    AppDelegate &app = *a.app;
    test::FakeHidDeviceBackend *hid = a.hid;
    DashboardWindow *window = app.dashboardWindow();

    // Qt calls the window full screen at once; the window manager never does.
    // Until the application gives up, touch does not start.
    ASSERT_TRUE(app.placement()->fullScreenTransition());
    // Records the highest open count sampled while the transition is still pending, so touch
    // starting early is caught even after the wait ends.
    int opensWhileWaiting = 0;
    ASSERT_TRUE(waitFor([&] {
        if (app.placement()->fullScreenTransition())
            opensWhileWaiting = std::max(opensWhileWaiting, hid->opens);
        return !app.placement()->fullScreenTransition() && app.placement()->preview() && !window->isFullScreen();
    }, DashboardPlacement::transitionTimeoutMs + 5000));
    EXPECT_EQ(opensWhileWaiting, 0) << "touch started before the window covered the screen";

    // Given up: the preview, with the message, and touch never started.
    EXPECT_FALSE(window->geometry().contains(window->screen()->geometry()));
    EXPECT_TRUE(app.placement()->preview());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->windowTitle(), DashboardPlacement::previewTitle);
    EXPECT_EQ(app.store()->displayName(), DashboardPlacement::previewDisplayName);
    EXPECT_EQ(app.store()->toast(), std::optional<QString>(DashboardPlacement::enterFailedToast));
    EXPECT_EQ(hid->opens, 0);
    EXPECT_FALSE(app.touch()->isRunning());
}

void grantedFullScreenStartsTouch()
{
    Application a;
    launch(a);
    AppDelegate &app = *a.app;
    DashboardWindow *window = app.dashboardWindow();
    ASSERT_TRUE(waitFor([&] { return !app.placement()->fullScreenTransition(); },
                        DashboardPlacement::transitionTimeoutMs + 5000));
    EXPECT_FALSE(app.placement()->preview());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(window->geometry().contains(window->screen()->geometry()))
        << window->geometry().y() << " " << window->geometry().height();
    EXPECT_EQ(app.store()->displayName(), QStringLiteral("XENEON EDGE"));
    // Exactly one open: touch started once and only after full screen was reached.
    EXPECT_EQ(a.hid->opens, 1);
    EXPECT_TRUE(app.touch()->isRunning());
    EXPECT_FALSE(app.store()->toast().has_value());
}

// Does nothing for a process that has stopped. Otherwise it asks the process to terminate, waits 3
// seconds, then kills it and waits up to 3 more.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Runs `test` of this program again on a new X server with the test window
// manager, which grants or refuses full screen.
void runOnXvfb(const QString &test, bool grant)
{
    QProcess xvfb;
    const std::optional<QString> display = test::startXvfb(xvfb, QStringLiteral("2560x720x24"));
    ASSERT_TRUE(display) << "Xvfb did not start";
    const QString &displayName = *display;

    // QProcessEnvironment is a value, so the manager keeps only DISPLAY from here; the later
    // inserts reach the child alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    QProcess manager;
    manager.setProcessEnvironment(environment);
    QStringList managerArguments{QString::number(panelHeight)};
    if (grant)
        managerArguments << QStringLiteral("grant");
    // Without the "grant" argument the window manager refuses full screen.
    manager.start(QStringLiteral(TAVLORA_REFUSING_WM), managerArguments);
    // The child is started only once the manager has printed exactly "ready".
    ASSERT_TRUE(manager.waitForReadyRead(60000)) << manager.readAllStandardError().toStdString();
    ASSERT_EQ(manager.readAllStandardOutput().trimmed(), "ready");

    test::TempDir data;
    test::TempDir runtime;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The child's XDG data and runtime paths point into temporary directories of this run.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter makes the child run only this test, and since childVariable is set, its body
    // takes the child branch.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(60000);
    // With merged channels this output holds both stdout and stderr of the child.
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Requiring the pass line stops a child that ran no test from passing on exit code 0 alone.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    stop(child);
    stop(manager);
    stop(xvfb);
}

TEST(FullScreenUnderXvfb, RefusedEndsInThePreviewWithTheMessageAndNoTouch)
{
    // Only the child, with childVariable set, runs the checks; the parent sets up the X server and
    // reruns itself.
    if (qEnvironmentVariableIsSet(childVariable))
        refusedFullScreenEndsInThePreview();
    else
        runOnXvfb(QStringLiteral("FullScreenUnderXvfb.RefusedEndsInThePreviewWithTheMessageAndNoTouch"), false);
}

TEST(FullScreenUnderXvfb, GrantedStartsTouchOnceTheWindowCoversTheScreen)
{
    if (qEnvironmentVariableIsSet(childVariable))
        grantedFullScreenStartsTouch();
    else
        runOnXvfb(QStringLiteral("FullScreenUnderXvfb.GrantedStartsTouchOnceTheWindowCoversTheScreen"), true);
}

} // namespace
} // namespace tavlora
