/*
 * Builds the address of a package's entry page and decides which navigations a widget's web view
 * may follow: only main-frame documents under the widget scheme and host whose path names an HTML
 * file.
 */
#include "widgets/WidgetNavigation.h"

#include "widgets/WidgetResources.h"

#include <QFileInfo>

namespace tavlora {

QUrl widgetEntryUrl(const WidgetManifest &manifest)
{
    QUrl url;
    url.setScheme(QLatin1String(widgetScheme));
    url.setHost(QLatin1String(widgetHost));
    url.setPath(QLatin1Char('/') + manifest.entry, QUrl::DecodedMode);
    return url;
}

bool allowsWidgetNavigation(const QUrl &url, bool isMainFrame)
{
    if (!isMainFrame || !url.isValid())
        return false;
    if (url.scheme() != QLatin1String(widgetScheme) || url.host() != QLatin1String(widgetHost))
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    // A path ending in a slash names no file, so it is refused; "/Page.HTML" passes, "/page.htm"
    // does not.
    return !path.endsWith(QLatin1Char('/')) && QFileInfo(path).suffix().toLower() == QLatin1String("html");
}

} // namespace tavlora
