#include <gtest/gtest.h>

#ifdef TAVLORA_GUI_TESTS
#include <QApplication>
#include <QWebEngineUrlScheme>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TAVLORA_GUI_TESTS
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
