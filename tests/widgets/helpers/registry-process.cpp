// A second process on the same custom widgets folder, for the tests of two
// processes sharing it.
// Usage: tavlora_registry_process start SUPPORT RESOURCES STOP
//          starts a registry again and again until the file STOP exists,
//          writing a line after the first start and the number of starts
//          at the end;
//        tavlora_registry_process install SUPPORT RESOURCES PACKAGE
//          installs PACKAGE again and again until it is killed, writing
//          a line per answer.
// Either ends by itself after ten minutes, should its test be gone.

#include "widgets/WidgetRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr qint64 lifetimeMs = 10 * 60 * 1000;

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5)
        return 2;
    const QString &mode = arguments.at(1);
    const QString &support = arguments.at(2);
    const QString &resources = arguments.at(3);
    QElapsedTimer alive;
    alive.start();
    if (mode == QLatin1String("start")) {
        qint64 starts = 0;
        while (!QFileInfo::exists(arguments.at(4)) && alive.elapsed() < lifetimeMs) {
            const tavlora::WidgetRegistry registry(support, resources);
            if (++starts == 1)
                say(QStringLiteral("started"));
        }
        say(QString::number(starts));
        return 0;
    }
    if (mode == QLatin1String("install")) {
        tavlora::WidgetRegistry registry(support, resources);
        while (alive.elapsed() < lifetimeMs) {
            const tavlora::Result<void> installed = registry.install(arguments.at(4));
            say(installed ? QStringLiteral("ok") : installed.error().message);
        }
        return 0;
    }
    return 2;
}
