#include "platform/linux/ui/DesktopWorkspace.h"

#include "platform/linux/WatchedStart.h"

#include <QLoggingCategory>
#include <QStandardPaths>

namespace tavlora {

Q_LOGGING_CATEGORY(lcWorkspace, "tavlora.workspace")

namespace {

// What a caller that cannot wait for the verdict does not hear is logged.
void openLogged(const QUrl &url)
{
    openUrlWatched(url.toString(QUrl::FullyEncoded), [url](std::optional<QString> error) {
        if (error)
            qCWarning(lcWorkspace).noquote() << QStringLiteral("Couldn’t open %1: %2").arg(url.toDisplayString(), *error);
    });
}

bool hasOpener()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()
           || !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

} // namespace

DesktopWorkspace::DesktopWorkspace()
    : m_reveal(QDBusConnection::sessionBus(), [](const QUrl &folder) { openLogged(folder); })
{
}

bool DesktopWorkspace::open(const QUrl &url)
{
    if (!hasOpener())
        return false;
    openLogged(url);
    return true;
}

void DesktopWorkspace::openWatched(const QUrl &url, std::function<void(bool opened)> done)
{
    openUrlWatched(url.toString(QUrl::FullyEncoded),
                   [done = std::move(done)](std::optional<QString> error) { done(!error.has_value()); });
}

void DesktopWorkspace::reveal(const QString &path)
{
    m_reveal.reveal(path);
}

} // namespace tavlora
