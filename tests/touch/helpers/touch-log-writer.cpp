// Writes the touch log as fast as it can until it is killed, for the test
// that kills it at random moments.
// Usage: tavlora_touch_log_writer FOLDER RUN
// Line n of run r reads "run r line n <padding> end", the padding's length
// following from n, so the test can tell a whole line from a torn one.

#include "platform/Clock.h"
#include "touch/TouchLog.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    const tavlora::SystemClock clock;
    const tavlora::TouchLog log(arguments.at(1), clock);
    const QString run = arguments.at(2);
    qint64 line = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        // A few lines per turn of the event loop, in case the log hands its
        // writing to the loop.
        for (int i = 0; i < 20; ++i, ++line) {
            const int padding = int((line * 7919) % 64000);
            log.append(QStringLiteral("run %1 line %2 %3 end").arg(run).arg(line).arg(QString(padding, u'x')));
        }
    });
    writer.start(0);
    return app.exec();
}
