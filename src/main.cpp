#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    tavlora::registerWidgetScheme();   // before the application exists
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLORA_VERSION));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavlora"));
    window.resize(1280, 360);
    window.show();
    return app.exec();
}
