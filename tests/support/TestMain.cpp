#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#ifdef TAVLORA_GUI_TESTS
#include "widgets/WidgetEngineFlags.h"
#include "widgets/WidgetEngineSandbox.h"
#include "widgets/WidgetNetworkGate.h"
#include "widgets/ui/WebEngineSanitizerDefaults.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WidgetPageRetirement.h"
#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

namespace {

// The user's config, data, cache and state folders of this test program's
// own, for it and every program it starts, and with the web engine its home
// folder too: nothing a test does (a file dialog's history, Qt's settings,
// the engine's cache and certificate store) lands in the real user's. A test
// that needs others sets them itself.
class PrivateUserFolders {
public:
    PrivateUserFolders()
    {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(name, QFile::encodeName(m_folder.filePath(QString::fromLatin1(name))));
#ifdef TAVLORA_GUI_TESTS
        // The web engine keeps its certificate store in the home folder itself
        // (~/.pki/nssdb), whatever the XDG folders say.
        qputenv("HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("home"))));
#endif
    }

private:
    QTemporaryDir m_folder;
};

} // namespace

int main(int argc, char **argv)
{
    const PrivateUserFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) runs none: no application, no
    // engine, no gate, so that it stays quick on a loaded machine.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
#ifdef TAVLORA_GUI_TESTS
    // Test discovery runs without ctest's environment: stay headless anyway.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A test of what the application itself chooses sets
    // TAVLORA_TEST_APPLICATION_ENGINE and gets no engine settings of ours.
    const bool applicationEngine = qEnvironmentVariableIsSet("TAVLORA_TEST_APPLICATION_ENGINE");
    if (!applicationEngine && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!applicationEngine && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    tavlora::applyWidgetEngineFlags();   // as the application does
    tavlora::registerWidgetScheme();   // before the application exists
    QApplication app(argc, argv);
    tavlora::applyEngineSandboxChoice();
    tavlora::chooseWebViewRendering(QCoreApplication::arguments());
    tavlora::WidgetNetworkGate gate;   // as the application does
    if (!applicationEngine && !tavlora::openWidgetNetworkGate(gate).ok())
        return 1;
    const int status = RUN_ALL_TESTS();
    tavlora::endWidgetPageRetirements();   // as the application does
    return status;
#else
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
#endif
}
