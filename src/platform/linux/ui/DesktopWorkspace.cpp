#include "platform/linux/ui/DesktopWorkspace.h"

#include "platform/linux/WatchedStart.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace tavlora {

DesktopWorkspace::DesktopWorkspace()
    : m_reveal(QDBusConnection::sessionBus(), [](const QUrl &folder) { QDesktopServices::openUrl(folder); })
{
}

bool DesktopWorkspace::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::openWatched(const QUrl &url, std::function<void(bool opened)> done)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
        done(QDesktopServices::openUrl(url));
        return;
    }
    // "--": the URL is never read as an option.
    startWatched(QStringLiteral("gio"), {QStringLiteral("open"), QStringLiteral("--"), url.toString(QUrl::FullyEncoded)},
                 [done = std::move(done)](std::optional<QString> error) { done(!error.has_value()); });
}

void DesktopWorkspace::reveal(const QString &path)
{
    m_reveal.reveal(path);
}

} // namespace tavlora
