#include "widgets/ui/WidgetRequestInterceptor.h"

#include "widgets/WidgetNetworkGate.h"

#include <QLoggingCategory>

namespace tavlora {

Q_LOGGING_CATEGORY(lcWidgetRequests, "tavlora.widgets.requests")

namespace {

// A page inventing host names forever must not grow the set without end.
constexpr qsizetype maximumLoggedOrigins = 256;

// A widget is one page and has no use for a service worker.
bool allowedType(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type != QWebEngineUrlRequestInfo::ResourceTypeServiceWorker;
}

} // namespace

WidgetRequestInterceptor::WidgetRequestInterceptor(const WidgetManifest &manifest, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_widgetID(manifest.id)
    , m_policy(manifest)
    , m_network(manifest.permissions.contains(QLatin1String("network")))
{
}

void WidgetRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    if (!m_refusingAll && (m_policy.allows(url) || (m_network && isGatePassCheck(url))) && allowedType(info.resourceType()))
        return;
    info.block(true);
    const QString origin = WidgetRequestPolicy::originKey(url);
    if (!m_loggedOrigins.contains(origin) && m_loggedOrigins.size() < maximumLoggedOrigins) {
        m_loggedOrigins.insert(origin);
        qCDebug(lcWidgetRequests, "Widget %s: blocked a request to %s", qUtf8Printable(m_widgetID),
                qUtf8Printable(origin));
    }
    Q_EMIT requestBlocked(url);
}

} // namespace tavlora
