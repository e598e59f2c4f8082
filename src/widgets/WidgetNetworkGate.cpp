#include "widgets/WidgetNetworkGate.h"

#include "widgets/GateTunnel.h"
#include "widgets/WidgetEngineFlags.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace tavlora {

namespace {

WidgetNetworkGate *s_installed = nullptr;

// Where the engine's proxy points when the gate could not open: a port only
// root may listen on, so that every widget connection fails rather than
// going anywhere unchecked.
constexpr quint16 closedPort = 1;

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

QUrl httpsUrl(const QString &host, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    return url;
}

} // namespace

bool isThisComputer(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    const QHostAddress plain = mapped ? QHostAddress(ipv4) : address;
    return plain.isLoopback() || plain == QHostAddress(QHostAddress::AnyIPv4)
           || plain == QHostAddress(QHostAddress::AnyIPv6);
}

WidgetNetworkGate::WidgetNetworkGate(QObject *parent)
    : WidgetNetworkGate(Limits{}, parent)
{
}

WidgetNetworkGate::WidgetNetworkGate(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_log(limits.log, m_ownScheduler)
    , m_upstreamProxy(&desktopProxyFor)
{
    m_server.setMaxPendingConnections(m_limits.connections);
    m_lookups.setMaxThreadCount(2);
    connect(&m_server, &QTcpServer::newConnection, this, &WidgetNetworkGate::accept);
}

WidgetNetworkGate::~WidgetNetworkGate()
{
    if (s_installed == this)
        s_installed = nullptr;
}

Result<void> WidgetNetworkGate::listen(const QHostAddress &address)
{
    // The gate itself must not be proxied, whatever the application sets.
    m_server.setProxy(QNetworkProxy::NoProxy);
    if (!m_server.listen(address, 0)) {
        m_failure = m_server.errorString();
        return Error{QStringLiteral("Tavlora cannot open the widgets’ network gate on %1: %2")
                         .arg(address.toString(), *m_failure)};
    }
    m_failure.reset();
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
    const QByteArray credentials = credentialsOf(pass);
    m_admissions.remove(credentials);
    for (GateTunnel *tunnel : m_holders.keys(credentials))
        tunnel->close();
}

void WidgetNetworkGate::findUpstreamProxy(const QString &host, int port, QObject *receiver,
                                          std::function<void(const QNetworkProxy &)> done)
{
    m_lookups.start(
        [find = m_upstreamProxy, host, port, receiver = QPointer<QObject>(receiver), done = std::move(done)] {
            const QNetworkProxy proxy = find(host, port);
            // Back on the main thread; the receiver is only looked at there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [receiver, done, proxy] {
                    if (receiver)
                        done(proxy);
                },
                Qt::QueuedConnection);
        });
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
    if (!admission->policy.allows(httpsUrl(request.host, request.port))) {
        logRefusal(admission->widgetID, request.target(), "not a declared origin");
        return Verdict::refused;
    }
    if (!hasRoomFor(request.credentials)) {
        logRefusal(admission->widgetID, request.target(), "the widget holds its share of the gate’s connections");
        return Verdict::busy;
    }
    return Verdict::open;
}

WidgetNetworkGate::Verdict WidgetNetworkGate::enter(GateTunnel &tunnel, const ProxyRequest &request)
{
    const Verdict verdict = decide(request);
    if (verdict == Verdict::open && m_passless.removeOne(&tunnel))
        m_holders.insert(&tunnel, request.credentials);
    if (verdict == Verdict::open)
        Q_EMIT tunnelOpened(m_admissions.constFind(request.credentials)->widgetID, request.target());
    return verdict;
}

bool WidgetNetworkGate::hasRoomFor(const QByteArray &credentials) const
{
    const int held = int(m_holders.keys(credentials).size());
    const int free = m_limits.connections - m_limits.passlessConnections - int(m_holders.size());
    return free > 0 && held * m_limits.passShare < free + held;
}

bool WidgetNetworkGate::mayReach(const GateTunnel &tunnel, const QHostAddress &address, int port,
                                 const QString &target)
{
    if (!isThisComputer(address))
        return true;
    const auto admission = m_admissions.constFind(m_holders.value(const_cast<GateTunnel *>(&tunnel)));
    if (admission != m_admissions.cend() && admission->policy.allows(httpsUrl(address.toString(), port)))
        return true;
    logRefusal(admission != m_admissions.cend() ? admission->widgetID : QString(), target,
               "its name leads to this computer");
    return false;
}

void WidgetNetworkGate::noteUnanswered(const QString &target)
{
    logRefusal(QString(), target, "no widget’s pass was given");
}

void WidgetNetworkGate::logRefusal(const QString &widgetID, const QString &target, const char *why)
{
    Q_EMIT refused(widgetID, target);
    m_log.add(widgetID, target, why);
}

void WidgetNetworkGate::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        makeRoomWithoutPass();
        if (m_passless.size() + m_holders.size() >= m_limits.connections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *tunnel = new GateTunnel(socket, *this);
        m_passless.append(tunnel);
        connect(tunnel, &GateTunnel::finished, this, [this, tunnel] { release(tunnel); });
        tunnel->start();
    }
}

void WidgetNetworkGate::makeRoomWithoutPass()
{
    // A local program holding connections open must not keep a widget's out:
    // the oldest connection without a pass goes, unless its head, read now,
    // shows one.
    while (!m_passless.isEmpty() && m_passless.size() >= m_limits.passlessConnections) {
        GateTunnel *oldest = m_passless.first();
        oldest->readArrived();
        if (!m_passless.isEmpty() && m_passless.first() == oldest)
            oldest->close();
    }
}

void WidgetNetworkGate::release(GateTunnel *tunnel)
{
    m_passless.removeOne(tunnel);
    m_holders.remove(tunnel);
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
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(httpsUrl(host, port)))) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            break;
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
    }
    return QNetworkProxy::NoProxy;
}

Result<void> openWidgetNetworkGate(WidgetNetworkGate &gate)
{
    const Result<void> listening = gate.listen();
    applyWidgetEngineProxy(listening.ok() ? gate.port() : closedPort);
    WidgetNetworkGate::install(&gate);
    if (!listening.ok())
        qCWarning(lcWidgetNetwork, "%s. Widgets with the network permission stay offline until Tavlora starts again.",
                  qUtf8Printable(listening.error().message));
    return listening;
}

} // namespace tavlora
