/*
 * Opens URLs through the watched opener, gio or xdg-open. Either a failure is reported afterwards
 * to a callback and the log, or the caller is told whether the URL was taken. Revealing a path
 * goes to a FileManagerReveal, whose folder opens use the same reported route.
 */
#include "platform/linux/ui/DesktopWorkspace.h"

#include "platform/linux/WatchedStart.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <utility>

namespace tavlora {

Q_LOGGING_CATEGORY(lcWorkspace, "tavlora.workspace")

namespace {

// A caller that cannot wait for the verdict hears of a failure later; it is
// logged as well.
void openReported(const QUrl &url, const UrlOpener::LateFailure &failed)
{
    openUrlWatched(url.toString(QUrl::FullyEncoded), [url, failed](std::optional<QString> error) {
        if (!error)
            return;
        // The failure is logged before the callback runs, even when no callback was given.
        qCWarning(lcWorkspace).noquote() << openFailure(url.toDisplayString(), *error);
        if (failed)
            failed(*error);
    });
}

// This checks the same two programs that openUrlWatched chooses between, so open returns false
// only when neither is found.
bool hasOpener()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()
           || !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

} // namespace

DesktopWorkspace::DesktopWorkspace()
    : m_reveal(QDBusConnection::sessionBus(), [](const QUrl &folder, const UrlOpener::LateFailure &failed) {
        openReported(folder, failed);
    })
{
}

bool DesktopWorkspace::open(const QUrl &url, LateFailure failed)
{
    if (!hasOpener())
        return false;
    openReported(url, failed);
    return true;
}

void DesktopWorkspace::openWatched(const QUrl &url, std::function<void(bool opened)> done)
{
    // done gets true exactly when the opener reported no error.
    openUrlWatched(url.toString(QUrl::FullyEncoded),
                   [done = std::move(done)](std::optional<QString> error) { done(!error.has_value()); });
}

void DesktopWorkspace::reveal(const QString &path, LateFailure failed)
{
    m_reveal.reveal(path, std::move(failed));
}

} // namespace tavlora
