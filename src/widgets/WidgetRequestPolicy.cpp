#include "widgets/WidgetRequestPolicy.h"

#include "widgets/WidgetResources.h"

namespace tavlora {

namespace {

constexpr int httpsPort = 443;

// Host names compare in their ASCII form: an IDN written in Unicode and its
// punycode are one host; letter case never matters.
QString asciiHost(const QUrl &url)
{
    return url.host(QUrl::FullyEncoded).toLower();
}

bool isOwnResource(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String(widgetScheme)
           && asciiHost(url) == QLatin1String(widgetHost) && url.userInfo().isEmpty() && url.port() == -1;
}

} // namespace

WidgetRequestPolicy::WidgetRequestPolicy(const WidgetManifest &manifest)
{
    if (!manifest.permissions.contains(QLatin1String("network")))
        return;
    for (const QString &text : manifest.networkOrigins.value_or(QStringList())) {
        const QUrl origin(text, QUrl::StrictMode);
        if (!origin.isValid() || origin.scheme() != QLatin1String("https") || origin.host().isEmpty())
            continue;
        m_origins.append(Origin{asciiHost(origin), origin.port(httpsPort)});
    }
}

bool WidgetRequestPolicy::allows(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("data"))
        return true;
    // A blob URL carries the origin of the document that made it.
    if (scheme == QLatin1String("blob"))
        return isOwnResource(QUrl(url.path(QUrl::FullyEncoded)));
    if (scheme == QLatin1String(widgetScheme))
        return isOwnResource(url);
    return allowsNetwork(url);
}

bool WidgetRequestPolicy::allowsNetwork(const QUrl &url) const
{
    // A secure WebSocket opens as HTTPS does, to the same origin and port.
    const bool secure = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
    if (m_origins.isEmpty() || !secure || !url.userInfo().isEmpty())
        return false;
    const QString host = asciiHost(url);
    const int port = url.port(httpsPort);
    for (const Origin &origin : m_origins) {
        if (origin.host == host && origin.port == port)
            return true;
    }
    return false;
}

QString WidgetRequestPolicy::originKey(const QUrl &url)
{
    if (url.host().isEmpty())
        return url.scheme() + u':';
    QString key = url.scheme() + QStringLiteral("://") + asciiHost(url);
    if (url.port() != -1)
        key += u':' + QString::number(url.port());
    return key;
}

} // namespace tavlora
