/*
 * Opens a URL through Qt's desktop services and returns whether Qt accepted it.
 */
#include "platform/linux/ui/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace tavlora {

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tavlora
