#include <gtest/gtest.h>

#ifdef TAVLORA_GUI_TESTS
#include "widgets/WidgetEngineFlags.h"
#include "widgets/ui/WebEngineSanitizerDefaults.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WidgetPageRetirement.h"
#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TAVLORA_GUI_TESTS
    // Test discovery runs without ctest's environment: stay headless anyway.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tavlora::applyWidgetEngineFlags();   // as the application does
    tavlora::chooseWebViewRendering(argc, argv);
    tavlora::registerWidgetScheme();   // before the application exists
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    tavlora::waitForRetiredWidgetPages();   // as the application does
    return status;
#else
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
#endif
}
