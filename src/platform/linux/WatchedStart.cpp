#include "platform/linux/WatchedStart.h"

#include "platform/LaunchEnvironment.h"
#include "platform/linux/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace tavlora {

namespace {

// An opener can stay until the application it ran ends (xdg-open on some
// desktops): a pool of its own, so such waits take no other work's threads.
QThreadPool &openerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *pool;
}

// More than any message an opener gives.
constexpr qint64 errorOutputCap = 8'192;

std::optional<QString> runOpener(const QString &path, const QStringList &arguments)
{
    ChildProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    request.environment = LaunchEnvironment::forLaunchedPrograms().toStringList();
    request.output = ChildProcessRequest::Stream::null;
    request.error = ChildProcessRequest::Stream::captured;
    request.cap = errorOutputCap;
    request.beyondCap = ChildProcessRequest::BeyondCap::dropped;
    // Its group holds what it started: quitting leaves it alone.
    request.endedAtQuit = false;
    const Result<ChildProcessEnd> end = runChildProcess(request);
    if (!end)
        return end.error().message;
    if (end->succeeded(request))
        return std::nullopt;
    const QString program = QFileInfo(path).fileName();
    return watchedStartFailure(program, arguments.value(arguments.size() - 1), end->captured,
                               program + QStringLiteral(" ended with ") + end->statusText());
}

} // namespace

QString watchedStartFailure(const QString &program, const QString &target, const QByteArray &errorOutput,
                            const QString &howItEnded)
{
    QString line;
    const QStringList lines = QString::fromUtf8(errorOutput).split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend() && line.isEmpty(); ++it)
        line = it->trimmed();
    const QString prefix = program + QStringLiteral(": ");
    if (line.startsWith(prefix))
        line = line.mid(prefix.size());
    // "file:///home: Failed to find…", "Unable to launch “/x.desktop”: Unable
    // to find terminal…": what failed is already said.
    if (const qsizetype at = target.isEmpty() ? -1 : line.indexOf(target); at >= 0) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "), at + target.size());
        if (colon >= 0 && colon + 2 < line.size())
            line = line.mid(colon + 2);
    }
    return line.isEmpty() ? howItEnded : line + QStringLiteral(" (") + howItEnded + u')';
}

void startWatched(const QString &program, const QStringList &arguments,
                  std::function<void(std::optional<QString> error)> done)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        done(QStringLiteral("The program “%1” isn’t installed.").arg(program));
        return;
    }
    QtConcurrent::run(&openerPool(), runOpener, path, arguments)
        .then(QCoreApplication::instance(),
              [done = std::move(done)](std::optional<QString> error) { done(std::move(error)); });
}

void openUrlWatched(const QString &url, std::function<void(std::optional<QString> error)> done)
{
    // "--": the URL is never read as an option.
    if (!QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        startWatched(QStringLiteral("gio"), {QStringLiteral("open"), QStringLiteral("--"), url}, std::move(done));
    else
        startWatched(QStringLiteral("xdg-open"), {url}, std::move(done));
}

} // namespace tavlora
