#include <gtest/gtest.h>

#ifdef TAVLORA_GUI_TESTS
#include <QApplication>
#include <QWebEngineUrlScheme>

#include <utility>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TAVLORA_GUI_TESTS
    // ctest lists the tests without the test environment, and the discovered
    // tests get only the first entry of it; listing needs no display, and
    // every run gets the headless web engine settings unless told otherwise.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    for (const auto &[name, value] : {std::pair{"QT_QPA_PLATFORM", "offscreen"},
                                      std::pair{"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                                      std::pair{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    }
    // Widget pages are served from the widget scheme; schemes must be known
    // before the application object exists.
    if (QWebEngineUrlScheme::schemeByName("vorn-widget").name().isEmpty()) {
        QWebEngineUrlScheme scheme("vorn-widget");
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
