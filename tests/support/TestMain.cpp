#include <gtest/gtest.h>

#ifdef TAVLORA_GUI_TESTS
#include "widgets/WidgetEngineFlags.h"
#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

#if defined(TAVLORA_GUI_TESTS) && defined(__SANITIZE_ADDRESS__)
// QtWebEngine frees some of its own objects through a base type of another
// size; AddressSanitizer's new-delete type check would stop every web test
// inside that library, so it is off in the programs that run the engine.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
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
    tavlora::applyWidgetIsolationFlags();   // as the application does
    tavlora::registerWidgetScheme();   // before the application exists
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
