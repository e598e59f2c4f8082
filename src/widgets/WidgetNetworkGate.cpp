#include "widgets/WidgetNetworkGate.h"

#include "widgets/GateTunnel.h"
#include "widgets/WidgetEngineFlags.h"

#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QUrl>

namespace tavlora {

Q_LOGGING_CATEGORY(lcWidgetNetwork, "tavlora.widgets.network")

namespace {

WidgetNetworkGate *s_installed = nullptr;

// A page inventing targets forever must not grow the set without end.
constexpr qsizetype maximumLoggedTargets = 256;

QString randomText()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QByteArray credentialsOf(const WidgetNetworkGate::Pass &pass)
{
    return (pass.user + u':' + pass.password).toUtf8();
}

QUrl httpsUrl(const ProxyRequest &request)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(request.host);
    url.setPort(request.port);
    return url;
}

} // namespace

WidgetNetworkGate::WidgetNetworkGate(QObject *parent)
    : WidgetNetworkGate(Limits{}, parent)
{
}

WidgetNetworkGate::WidgetNetworkGate(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_upstreamProxy(&desktopProxyFor)
{
    m_server.setMaxPendingConnections(m_limits.connections);
    connect(&m_server, &QTcpServer::newConnection, this, &WidgetNetworkGate::accept);
}

WidgetNetworkGate::~WidgetNetworkGate()
{
    if (s_installed == this)
        s_installed = nullptr;
}

Result<void> WidgetNetworkGate::listen()
{
    // The gate itself must not be proxied, whatever the application sets.
    m_server.setProxy(QNetworkProxy::NoProxy);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return Error{QStringLiteral("Tavlora cannot open the widgets’ network gate on 127.0.0.1: ")
                     + m_server.errorString()};
    return {};
}

WidgetNetworkGate::Pass WidgetNetworkGate::admit(const WidgetManifest &manifest)
{
    const Pass pass{randomText(), randomText()};
    m_admissions.insert(credentialsOf(pass), Admission{manifest.id, WidgetRequestPolicy(manifest)});
    return pass;
}

void WidgetNetworkGate::revoke(const Pass &pass)
{
    m_admissions.remove(credentialsOf(pass));
}

WidgetNetworkGate::Verdict WidgetNetworkGate::decide(const ProxyRequest &request)
{
    if (request.method != "CONNECT") {
        logRefusal(QString(), request.target(), "only HTTPS tunnels pass");
        return Verdict::refused;
    }
    if (request.credentials.isEmpty()) {
        Q_EMIT passRequested(request.target());
        return Verdict::needsPass;
    }
    const auto admission = m_admissions.constFind(request.credentials);
    if (admission == m_admissions.cend()) {
        logRefusal(QString(), request.target(), "no widget holds this pass");
        return Verdict::refused;
    }
    if (!admission->policy.allows(httpsUrl(request))) {
        logRefusal(admission->widgetID, request.target(), "not a declared origin");
        return Verdict::refused;
    }
    return Verdict::open;
}

void WidgetNetworkGate::noteUnanswered(const QString &target)
{
    logRefusal(QString(), target, "no widget’s pass was given");
}

void WidgetNetworkGate::logRefusal(const QString &widgetID, const QString &target, const char *why)
{
    Q_EMIT refused(widgetID, target);
    const QString key = widgetID + u'|' + target;
    if (m_logged.contains(key) || m_logged.size() >= maximumLoggedTargets)
        return;
    m_logged.insert(key);
    const QString who = widgetID.isEmpty() ? QStringLiteral("a connection") : QStringLiteral("widget ") + widgetID;
    qCWarning(lcWidgetNetwork, "Network gate: refused %s to %s (%s)", qUtf8Printable(who), qUtf8Printable(target),
              why);
}

void WidgetNetworkGate::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_open >= m_limits.connections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_open += 1;
        auto *tunnel = new GateTunnel(socket, *this);
        connect(tunnel, &GateTunnel::finished, this, [this] { m_open -= 1; });
    }
}

void WidgetNetworkGate::install(WidgetNetworkGate *gate)
{
    s_installed = gate;
}

WidgetNetworkGate *WidgetNetworkGate::installed()
{
    return s_installed;
}

QNetworkProxy desktopProxyFor(const QString &host, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            break;
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
    }
    return QNetworkProxy::NoProxy;
}

Result<void> openWidgetNetworkGate(WidgetNetworkGate &gate)
{
    if (Result<void> listening = gate.listen(); !listening.ok())
        return listening;
    applyWidgetEngineProxy(gate.port());
    WidgetNetworkGate::install(&gate);
    return {};
}

} // namespace tavlora
