#include "platform/AllocatorArenas.h"
#include "platform/Clock.h"
#include "platform/HostSettings.h"
#include "platform/LaunchEnvironment.h"
#include "platform/linux/ui/DesktopWorkspace.h"
#include "platform/linux/ui/DisplayConnectionEnd.h"
#include "platform/linux/ui/MessageBoxAlerts.h"
#include "platform/Paths.h"
#include "settings/NetworkReleaseFeed.h"
#include "settings/SystemVersion.h"
#include "settings/UpdateChecker.h"
#include "shell/MainThreadStallProbe.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/ApplicationIcon.h"
#include "shell/ui/ApplicationTheme.h"
#include "shell/ui/QuitGrace.h"
#include "shell/ui/TavloraApplication.h"
#include "widgets/ui/WebEngineSanitizerDefaults.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WidgetEngineStart.h"
#include "widgets/ui/WidgetPageRetirement.h"
#include "widgets/ui/WidgetSchemeHandler.h"
#include "widgets/network/WidgetEngineFlags.h"
#include "widgets/WidgetEngineSandbox.h"
#include "widgets/network/WidgetNetworkGate.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// Set before the application exists: the platform plug-in, the widget
// scheme and the web engine's switches are read when it starts.
void prepareBeforeApplication()
{
    // Full-screen placement on a chosen screen needs X11; under Wayland use
    // XWayland unless the user picked a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    tavlora::registerWidgetScheme();   // before the application exists
    tavlora::applyWidgetEngineFlags();   // before the web engine starts
}

// With TAVLORA_STALL_REPORT set, every event the main thread handles is
// timed and the longest are reported to that file at quit.
struct StallReport {
    QString file = tavlora::MainThreadStallProbe::reportFileFromEnvironment();
    std::unique_ptr<tavlora::MainThreadStallProbe> probe =
        file.isEmpty() ? nullptr
                       : std::make_unique<tavlora::MainThreadStallProbe>(
                             tavlora::MainThreadStallProbe::Nanoseconds(),
                             tavlora::MainThreadStallProbe::warmUpFromEnvironment());

    void write() const
    {
        if (!probe)
            return;
        probe->stop();
        if (!probe->writeReport(file))
            std::fprintf(stderr, "Cannot write the stall report to %s\n", qPrintable(file));
    }
};

void describeApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavlora"));   // packaging/tavlora.desktop
    QApplication::setWindowIcon(tavlora::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);   // quitting is always explicit
    tavlora::keepQtSettingsInConfigFolder();   // the file dialogs' history goes with Tavlora's config
    tavlora::VornTheme::applyToApplication();   // menus, tray menu and dialogs in the dashboard's dark
}

// One process per user: a second launch shows the running dashboard.
// Returns the exit status when this process is not the one to run.
std::optional<int> exitUnlessFirstInstance(tavlora::SingleInstance &instance)
{
    switch (instance.claim()) {
    case tavlora::SingleInstance::Role::secondary:
        return 0;
    case tavlora::SingleInstance::Role::failed:
        std::fputs("Tavlora is already running but does not answer, or its runtime folder cannot be used.\n",
                   stderr);
        return 1;
    case tavlora::SingleInstance::Role::primary:
        break;
    }
    return std::nullopt;
}

// The one update checker, for the life of the process, with what it uses.
struct UpdateCheck {
    tavlora::SystemClock clock;
    tavlora::QtScheduler scheduler;
    tavlora::UpdateDefaults defaults{tavlora::userDefaultsFile()};
    tavlora::NetworkReleaseFeed releaseFeed;
    tavlora::MessageBoxAlerts alerts;
    tavlora::DesktopWorkspace workspace;
    tavlora::UpdateChecker checker{setup()};

    UpdateCheck() = default;
    UpdateCheck(const UpdateCheck &) = delete;
    UpdateCheck &operator=(const UpdateCheck &) = delete;

private:
    tavlora::UpdateChecker::Setup setup()
    {
        tavlora::UpdateChecker::Setup result;
        result.clock = &clock;
        result.scheduler = &scheduler;
        result.defaults = &defaults;
        result.feed = &releaseFeed;
        result.alerts = &alerts;
        result.workspace = &workspace;
        result.releaseHost = tavlora::HostSettings::fromEnvironment().releaseHost;
        result.systemVersion = tavlora::distributionVersion();
        return result;
    }
};

// The engine's GPU path can fail on its own (virtual machines, remote
// desktops): blank widgets are worse than a restart.
std::function<void()> restartInSoftwareWhenBlank(const QPointer<tavlora::AppDelegate> &running,
                                                 bool &restartInSoftware)
{
    return [&running, &restartInSoftware] {
        if (restartInSoftware || !running)
            return;
        restartInSoftware = true;
        std::fputs("Web widgets showed nothing on the GPU path: Tavlora starts again drawing in software.\n",
                   stderr);
        QMetaObject::invokeMethod(running, &tavlora::AppDelegate::quit, Qt::QueuedConnection);
    };
}

// Runs the dashboard until it quits and returns the exit status; the
// dashboard and its windows are gone when this returns.
int runDashboard(tavlora::TavloraApplication &app, tavlora::SingleInstance &instance,
                 tavlora::TerminationSignals &termination, UpdateCheck &updates,
                 const tavlora::WebViewRenderingChoice &rendering, bool &restartInSoftware)
{
    tavlora::AppDelegate::Options options;
    options.arguments = QCoreApplication::arguments();
    options.updates = &updates.checker;
    options.workspace = &updates.workspace;
    QPointer<tavlora::AppDelegate> running;
    if (!rendering.software)
        options.webViewsShowNothing = restartInSoftwareWhenBlank(running, restartInSoftware);
    tavlora::AppDelegate delegate(options);
    running = &delegate;
    QObject::connect(&instance, &tavlora::SingleInstance::activationRequested, &delegate,
                     &tavlora::AppDelegate::showDashboard);

    // SIGINT, SIGTERM and SIGHUP end the application like its Quit item: saved first.
    // Whatever holds the main thread, the process ends within the grace period.
    QObject::connect(&termination, &tavlora::TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.quit(); });

    QTimer::singleShot(0, &delegate, [&delegate] { delegate.finishLaunching(); });
    // Qt ends the process itself (exit(1)) once the connection to the X
    // server breaks: the dashboard saves what it can first and names what
    // it could not, as at any other end.
    const tavlora::DisplayConnectionEnd displayEnd([&delegate] { delegate.terminate(); });
    if (!displayEnd.isWatching() && QGuiApplication::platformName() == QLatin1String("xcb"))
        std::fputs("The X server’s connection cannot be watched: if it breaks, Tavlora ends without saving.\n", stderr);
    int status = app.exec();
    // Ended otherwise than by quit() (the session ending): a change that
    // could not be saved fails the run all the same.
    if (status == 0 && delegate.changesLost())
        status = 1;
    tavlora::WidgetPageRetirement::applicationQuit();
    // Saved by now: a teardown cut short at the deadline still ends well.
    termination.setExitStatus(status);
    termination.beginGracePeriod();
    return status;
}

// Runs the application; `restartInSoftware` is set when web views drew
// nothing on the GPU path and the process should start again drawing in
// software.
int runApplication(int argc, char **argv, bool &restartInSoftware)
{
    prepareBeforeApplication();
    StallReport stall;
    tavlora::TavloraApplication app(argc, argv);
    app.setStallProbe(stall.probe.get());
    describeApplication();

    tavlora::SingleInstance instance(tavlora::SingleInstance::defaultFolder());
    if (const std::optional<int> status = exitUnlessFirstInstance(instance))
        return *status;
    // Both before the engine starts: it reads its flags then.
    tavlora::applyEngineSandboxChoice();
    const tavlora::WebViewRenderingChoice rendering =
        tavlora::chooseWebViewRendering(QCoreApplication::arguments());
    // Lives as long as the engine: every widget page's connections go through
    // it. One that cannot open leaves only the widgets that use the network
    // offline, each saying why; it has said so in the log.
    tavlora::WidgetNetworkGate gate;
    (void)tavlora::openWidgetNetworkGate(gate);
    tavlora::startWidgetEngine();

    UpdateCheck updates;
    tavlora::TerminationSignals termination;
    termination.setGracePeriod(tavlora::quitGracePeriod);
    termination.setSaveLimit(tavlora::quitSaveLimitFromEnvironment());
    if (stall.probe)
        QObject::connect(&termination, &tavlora::TerminationSignals::terminationRequested, &app,
                         [&stall] { stall.probe->stop(); });
    const int status = runDashboard(app, instance, termination, updates, rendering, restartInSoftware);
    // The dashboard's widget pages are gone with the delegate; their
    // renderers, profiles and views go before the engine does.
    tavlora::endWidgetPageRetirements();
    stall.write();
    return status;
}

// Replaces this process with a new run of the program that draws in
// software. Returns only when that fails.
void restartDrawingInSoftware(char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!tavlora::webEngineRendersInSoftware(flags, {}))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed().isEmpty() ? QByteArray("--disable-gpu")
                                                                          : flags + " --disable-gpu");
    tavlora::LaunchEnvironment::handDown();
    execv("/proc/self/exe", argv);
    std::perror("Cannot start Tavlora again");
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything sets a variable for the engine or Qt: the programs the
    // dashboard launches get the environment the user started us with.
    tavlora::LaunchEnvironment::record();
    tavlora::limitAllocatorArenas(tavlora::allocatorArenaLimit);   // before any thread
    bool restartInSoftware = false;
    const int status = runApplication(argc, argv, restartInSoftware);
    if (restartInSoftware)
        restartDrawingInSoftware(argv);
    return status;
}
