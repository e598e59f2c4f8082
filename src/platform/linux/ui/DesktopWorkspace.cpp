#include "platform/linux/ui/DesktopWorkspace.h"

#include <QDesktopServices>

namespace tavlora {

DesktopWorkspace::DesktopWorkspace()
    : m_reveal(QDBusConnection::sessionBus(), [](const QUrl &folder) { QDesktopServices::openUrl(folder); })
{
}

bool DesktopWorkspace::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::reveal(const QString &path)
{
    m_reveal.reveal(path);
}

} // namespace tavlora
