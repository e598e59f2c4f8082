/*
 * Asks the session bus's FileManager1 service to show a file selected, without waiting for the
 * reply. When the bus is not connected, or the call returns an error, it opens the file's folder
 * through the injected opener instead.
 */
#include "platform/linux/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>

namespace tavlora {

FileManagerReveal::FileManagerReveal(QDBusConnection bus, OpenFolder openFolder)
    : m_bus(std::move(bus)), m_openFolder(std::move(openFolder))
{
}

void FileManagerReveal::reveal(const QString &path, UrlOpener::LateFailure failed) const
{
    const QFileInfo file(path);
    const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
    auto fallback = [open = m_openFolder, folder, failed = std::move(failed)] {
        if (open)
            open(folder, failed);
    };
    if (!m_bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, and the id is left empty here.
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs));
    // The watcher is the lambda's context and deletes itself after the reply, so the copied
    // fallback lives until the call ends.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [fallback](QDBusPendingCallWatcher *w) {
        if (w->isError())
            fallback();   // no file manager offers the interface
        w->deleteLater();
    });
}

} // namespace tavlora
