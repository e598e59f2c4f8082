#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/ui/AppDelegate.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Full-screen placement on a chosen screen needs X11; under Wayland use
    // XWayland unless the user picked a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    tavlora::chooseWebViewRendering(argc, argv);
    tavlora::registerWidgetScheme();   // before the application exists
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavlora"));
    QApplication::setQuitOnLastWindowClosed(false);   // quitting is always explicit

    // One process per user: a second launch shows the running dashboard.
    tavlora::SingleInstance instance(tavlora::SingleInstance::defaultFolder());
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

    tavlora::AppDelegate::Options options;
    options.arguments = QCoreApplication::arguments();
    tavlora::AppDelegate delegate(options);
    QObject::connect(&instance, &tavlora::SingleInstance::activationRequested, &delegate,
                     &tavlora::AppDelegate::showDashboard);

    // SIGINT and SIGTERM end the application like its Quit item: saved first.
    tavlora::TerminationSignals termination;
    QObject::connect(&termination, &tavlora::TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.quit(); });

    QTimer::singleShot(0, &delegate, [&delegate] { delegate.finishLaunching(); });
    return app.exec();
}
