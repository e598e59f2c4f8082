#include "integrations/ServiceProcess.h"

#include "platform/LaunchEnvironment.h"
#include "platform/linux/ChildProcess.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

namespace tavlora {

namespace {

// Runs are blocking and may wait for their time-out, so they get a pool of
// their own instead of taking threads from the shared one. It is never
// destroyed, so the exit of the process never waits for a run.
QThreadPool &processPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *pool;
}

// Git never asks for a password and never fetches what a partial clone
// left out (lazy fetching would start the repository's upload-pack).
QStringList fixedEnvironment()
{
    return {QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"), QStringLiteral("LC_ALL=C"),
            QStringLiteral("GIT_TERMINAL_PROMPT=0"), QStringLiteral("GIT_NO_LAZY_FETCH=1")};
}

ChildProcessRequest requestFor(const QString &executable, const QStringList &arguments, double timeoutSeconds,
                               ServiceProcess::Kind kind)
{
    ChildProcessRequest request;
    request.program = executable;
    request.arguments = arguments;
    request.timeoutSeconds = timeoutSeconds;
    request.cap = ServiceProcess::outputCap;
    request.killGraceMs = ServiceProcess::killGraceMs;
    if (kind == ServiceProcess::Kind::query) {
        request.environment = fixedEnvironment();
    } else {
        request.environment = ServiceProcess::sessionEnvironment();
        request.error = ChildProcessRequest::Stream::inherited;
        request.beyondCap = ChildProcessRequest::BeyondCap::dropped;
    }
    return request;
}

} // namespace

QFuture<Result<QString>> ServiceProcess::run(const QString &executable, const QStringList &arguments,
                                             double timeoutSeconds)
{
    return QtConcurrent::run(&processPool(), [executable, arguments, timeoutSeconds] {
        return runBlocking(executable, arguments, timeoutSeconds);
    });
}

QFuture<Result<QString>> ServiceProcess::runInSession(const QString &executable, const QStringList &arguments,
                                                      double timeoutSeconds)
{
    return QtConcurrent::run(&processPool(), [executable, arguments, timeoutSeconds] {
        return runBlocking(executable, arguments, timeoutSeconds, Kind::usersProgram);
    });
}

QStringList ServiceProcess::sessionEnvironment()
{
    return LaunchEnvironment::forLaunchedPrograms().toStringList();
}

Result<QString> ServiceProcess::runBlocking(const QString &executable, const QStringList &arguments,
                                            double timeoutSeconds, Kind kind)
{
    const ChildProcessRequest request = requestFor(executable, arguments, timeoutSeconds, kind);
    const Result<ChildProcessEnd> end = runChildProcess(request);
    if (!end)
        return end.error();
    if (end->readError)
        return Error{QString::fromLocal8Bit(std::strerror(*end->readError))};
    if (!end->succeeded(request))
        return Error{failureMessage()};
    return QString::fromUtf8(end->captured);
}

void ServiceProcess::terminateAll()
{
    endAllChildProcesses(quitGraceMs);
}

} // namespace tavlora
