// The main of the benchmarks that run web views: offscreen, without the
// engine's sandbox and GPU unless the caller chose, with the widget scheme
// registered before the application exists and the engine's switches for
// widgets, as the app does.
#include "widgets/WidgetEngineFlags.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tavlora::registerWidgetScheme();
    tavlora::applyWidgetEngineFlags();
    QApplication app(argc, argv);
    tavlora::chooseWebViewRendering(QCoreApplication::arguments());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
