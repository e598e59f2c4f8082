#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>

namespace tavlora::test {

// True when the process is gone or only a zombie waiting for its parent.
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    // Reaped between the open and the read: the read finds nothing.
    if (close < 0)
        return true;
    return text.mid(close + 2, 1) == "Z";
}

// A long-running child that death tests start: /bin/sh with these arguments
// writes its pid to `pidFile` (whole, or not at all), then sleeps.
inline QStringList sleeperArguments(const QString &pidFile, int seconds)
{
    return {QStringLiteral("-c"),
            QStringLiteral("echo $$ > \"$1.new\"; mv \"$1.new\" \"$1\"; exec sleep %1").arg(seconds),
            QStringLiteral("sh"), pidFile};
}

// Generous: a loaded machine can take seconds to start a shell.
inline void waitForFile(const QString &path, int ms = 60'000)
{
    for (int waited = 0; waited < ms && !QFile::exists(path); waited += 10)
        QThread::msleep(10);
}

// Whether the sleeper that wrote `pidFile` has ended (waiting up to 30 s for
// it, which only a failure takes); one that has not is killed so no test
// leaves it behind. False too when no pid was written.
inline bool sleeperEnded(const QString &pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    if (pid <= 0)
        return false;
    for (int waited = 0; waited < 30'000 && !processEnded(pid); waited += 10)
        QThread::msleep(10);
    if (processEnded(pid))
        return true;
    ::kill(pid_t(pid), SIGKILL);
    return false;
}

} // namespace tavlora::test
