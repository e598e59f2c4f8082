// The main of the benchmarks that run web views: offscreen, without the
// engine's sandbox and GPU unless the caller chose, with the widget scheme
// registered before the application exists and the engine's switches for
// widgets, as the app does. Benchmarks of what reaches the screen
// (TAVLORA_BENCH_ON_X) run under X: on the caller's display when
// QT_QPA_PLATFORM is xcb, else on an Xvfb of their own.
#include "widgets/network/WidgetEngineFlags.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WidgetSchemeHandler.h"

#ifdef TAVLORA_BENCH_ON_X
#include "XvfbServer.h"
#endif

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
#ifdef TAVLORA_BENCH_ON_X
    std::unique_ptr<tavlora::bench::XvfbServer> server;
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        server = std::make_unique<tavlora::bench::XvfbServer>("2560x1440x24");
        if (!server->display()) {
            std::fprintf(stderr, "Xvfb did not start; these benchmarks watch an X server's screen\n");
            return 1;
        }
        qputenv("DISPLAY", QByteArray::fromStdString(*server->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tavlora::registerWidgetScheme();
    tavlora::applyWidgetEngineFlags();
    // The application ends before its X server does.
    {
        QApplication app(argc, argv);
        tavlora::chooseWebViewRendering(QCoreApplication::arguments());
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
