/*
 * Runs a program synchronously with all three standard streams tied to the null device. It returns
 * the exit code, or -1 when the program fails to start, is killed at the deadline, or crashes.
 */
#include "platform/linux/ProcessCommandRunner.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace tavlora {

int ProcessCommandRunner::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // One deadline covers both starting and running.
    const QDeadlineTimer deadline(timeoutMs);
    process.start(program, arguments);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return -1;
    if (!process.waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())))) {
        // The process is killed once the time is up and briefly waited for so it is collected.
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace tavlora
