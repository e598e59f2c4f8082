/*
 * Runs the local CONNECT proxy that all widget page traffic goes through. accept() takes each new
 * socket, closes those owned by another user, and wraps the rest in a GateTunnel that waits in
 * m_passless. When the tunnel has read a request head, it calls enter(), which runs decide(). An
 * open verdict moves the tunnel into m_holders under its widget, and finished() later removes it
 * through release(). admit() and revoke() add and drop the passes that decide() looks up, and
 * openWidgetNetworkGate() must run before the web engine starts, because it installs the gate and
 * points the engine's proxy at its port.
 */
#include "widgets/WidgetNetworkGate.h"

#include "widgets/WidgetEngineFlags.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

#include <unistd.h>

namespace tavlora {

namespace {

// The gate that installed() returns. The destructor clears it only when it still points at the
// gate being destroyed.
WidgetNetworkGate *s_installed = nullptr;

// Where the engine's proxy points when the gate could not open and no port
// could be held either: no widget page loads then, so nothing connects.
constexpr quint16 closedPort = 1;

// Sixteen random bytes from the system generator, written as 32 hex characters. A pass uses two of
// these, for its user and its password.
QString randomText()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// The "user:password" bytes that m_admissions and each Holding are keyed by, and that decide()
// compares with request.credentials.
QByteArray credentialsOf(const WidgetNetworkGate::Pass &pass)
{
    return (pass.user + u':' + pass.password).toUtf8();
}

// The port is set even when it is 443, so the policy is asked about exactly the host and port the
// tunnel would reach.
QUrl httpsUrl(const QString &host, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    return url;
}

// Why a connection to address:port fails, if it does. The connection is
// made and dropped before the gate reads it.
std::optional<QString> reachability(const QHostAddress &address, quint16 port)
{
    // A bounded wait, so listen() blocks for at most this long on a loopback that accepts nothing.
    // The probe bypasses any application proxy so that it tests the gate itself.
    constexpr int probeLimitMs = 2'000;
    QTcpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(address, port);
    if (probe.waitForConnected(probeLimitMs)) {
        probe.abort();
        return std::nullopt;
    }
    return probe.errorString();
}

} // namespace

WidgetNetworkGate::WidgetNetworkGate(QObject *parent)
    : WidgetNetworkGate(Limits{}, parent)
{
}

// m_ownScheduler is declared before m_log, so it is already constructed when the log is given a
// reference to it.
WidgetNetworkGate::WidgetNetworkGate(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_peerOwner([](const TcpEnd &peer, const TcpEnd &local) { return tcpPeerOwner(peer, local); })
    , m_log(limits.log, m_ownScheduler)
{
    // Sockets queued but not yet taken by accept() are capped at the same total as the places.
    m_server.setMaxPendingConnections(m_limits.connections);
    connect(&m_server, &QTcpServer::newConnection, this, &WidgetNetworkGate::accept);
}

WidgetNetworkGate::~WidgetNetworkGate()
{
    if (s_installed == this)
        s_installed = nullptr;
}

// Port 0 lets the system choose a free port, which port() reports afterwards.
Result<void> WidgetNetworkGate::listen(const QHostAddress &address)
{
    // The gate itself must not be proxied, whatever the application sets.
    m_server.setProxy(QNetworkProxy::NoProxy);
    if (!m_server.listen(address, 0)) {
        // m_failure makes pagesMayLoad() false unless holdEnginePort() later succeeds.
        m_failure = m_server.errorString();
        return Error{QStringLiteral("Tavlora cannot open the widgets’ network gate on %1: %2")
                         .arg(address.toString(), *m_failure)};
    }
    // Listening is not enough where the loopback interface is down: every
    // connection to the gate then fails, and nothing else would say why.
    if (const std::optional<QString> unreachable = reachability(address, port())) {
        // The server is closed, so it does not keep a port no one can reach.
        m_server.close();
        m_failure = *unreachable;
        return Error{QStringLiteral("Tavlora cannot reach the widgets’ network gate on %1: %2")
                         .arg(address.toString(), *m_failure)};
    }
    // A later successful listen() clears an earlier failure.
    m_failure.reset();
    return {};
}

Result<quint16> WidgetNetworkGate::holdEnginePort()
{
    return m_enginePort.hold(QHostAddress(QHostAddress::LocalHost));
}

WidgetNetworkGate::Pass WidgetNetworkGate::admit(const WidgetManifest &manifest)
{
    // Every call makes a new pass, even for the same manifest. Placed copies of one widget
    // therefore hold separate passes but share a widget ID, and hasRoomFor() counts by that ID.
    const Pass pass{randomText(), randomText()};
    m_admissions.insert(credentialsOf(pass), Admission{manifest.id, WidgetRequestPolicy(manifest)});
    return pass;
}

void WidgetNetworkGate::revoke(const Pass &pass)
{
    const QByteArray credentials = credentialsOf(pass);
    // The admission is dropped first, so the pass opens no new tunnel. The tunnels are then
    // gathered before any is closed, so closing them does not disturb the walk over m_holders.
    m_admissions.remove(credentials);
    QList<GateTunnel *> opened;
    for (auto holding = m_holders.cbegin(); holding != m_holders.cend(); ++holding) {
        if (holding->credentials == credentials)
            opened.append(holding.key());
    }
    for (GateTunnel *tunnel : opened)
        tunnel->close();
}

WidgetNetworkGate::Verdict WidgetNetworkGate::decide(const ProxyRequest &request)
{
    // Plain proxied requests are refused, because only a CONNECT tunnel is allowed to pass.
    if (request.method != "CONNECT") {
        logRefusal(QString(), request.target(), "only HTTPS tunnels pass");
        return Verdict::refused;
    }
    // A request without credentials is not logged as a refusal. It receives the challenge, so the
    // engine retries with the page's pass.
    if (request.credentials.isEmpty()) {
        Q_EMIT passRequested(request.target());
        return Verdict::needsPass;
    }
    const auto admission = m_admissions.constFind(request.credentials);
    if (admission == m_admissions.cend()) {
        logRefusal(QString(), request.target(), "no widget holds this pass");
        return Verdict::refused;
    }
    // This check comes after the admission lookup, so a pass check with an unknown pass is still
    // logged, while one with a valid pass is refused silently.
    if (request.host == passCheckHost)
        return Verdict::refused;
    if (!admission->policy.allows(httpsUrl(request.host, request.port))) {
        logRefusal(admission->widgetID, request.target(), "not a declared origin");
        return Verdict::refused;
    }
    // A policy refusal and a full share get different verdicts: refused and busy.
    if (!hasRoomFor(admission->widgetID)) {
        logRefusal(admission->widgetID, request.target(), "the widget holds its share of the gate’s connections");
        return Verdict::busy;
    }
    return Verdict::open;
}

GateEntry WidgetNetworkGate::enter(GateTunnel &tunnel, const ProxyRequest &request)
{
    // Only an open verdict changes any state. The lookup below cannot miss, because decide()
    // returns open only when these credentials have an admission.
    const Verdict verdict = decide(request);
    if (verdict != Verdict::open)
        return {verdict, std::nullopt};
    const Admission &admission = *m_admissions.constFind(request.credentials);
    // The tunnel stops counting against the passless places as soon as it holds a widget's place.
    m_passless.removeOne(&tunnel);
    m_holders.insert(&tunnel, Holding{request.credentials, admission.widgetID});
    Q_EMIT tunnelOpened(admission.widgetID, request.target());
    return {verdict, TunnelAdmission{admission.widgetID, admission.policy}};
}

// Counted per widget, not per placed copy: any number of copies of one
// widget together leave the others the same room as one.
bool WidgetNetworkGate::hasRoomFor(const QString &widgetID) const
{
    // With the default limits and no tunnels, free is 256 − 32 − 0 = 224. If other widgets hold o
    // tunnels and this widget holds h, then free + h = 224 − o, so the test is 4h < 224 − o. With
    // o = 0, the widget may open tunnels while h < 56, which is a quarter of 224. The passless
    // places are subtracted at their fixed limit, not at the number actually in use.
    const int held = int(std::count_if(m_holders.cbegin(), m_holders.cend(),
                                       [&](const Holding &holding) { return holding.widgetID == widgetID; }));
    const int free = m_limits.connections - m_limits.passlessConnections - int(m_holders.size());
    return free > 0 && held * m_limits.passShare < free + held;
}

void WidgetNetworkGate::refuseOnTheWay(const QString &widgetID, const QString &target, const char *why)
{
    logRefusal(widgetID, target, why);
}

void WidgetNetworkGate::noteUnanswered(const QString &target)
{
    logRefusal(QString(), target, "no widget’s pass was given");
}

void WidgetNetworkGate::noteProxyUnreachable(const QNetworkProxy &proxy, const QString &error)
{
    constexpr qsizetype remembered = 16;
    // Each distinct proxy address and error is warned about once. After 16 distinct ones, further
    // ones are dropped.
    const QString trouble = QStringLiteral("%1:%2 (%3)").arg(proxy.hostName()).arg(proxy.port()).arg(error);
    if (m_proxyTroubles.contains(trouble) || m_proxyTroubles.size() >= remembered)
        return;
    m_proxyTroubles.insert(trouble);
    qCWarning(lcWidgetNetwork, "Network gate: the desktop’s proxy %s can’t be reached; widgets’ connections through it "
                               "fail",
              qUtf8Printable(escapedForLog(trouble)));
}

void WidgetNetworkGate::logRefusal(const QString &widgetID, const QString &target, const char *why)
{
    // Each refusal is emitted as a signal and passed to the refusal log.
    Q_EMIT refused(widgetID, target);
    m_log.add(widgetID, target, why);
}

void WidgetNetworkGate::accept()
{
    // The loop drains every pending socket, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (!isThisUsers(*socket)) {
            // Another user of this computer has no business here: closed
            // before it takes a place or a line of the log.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Room is made before the total is checked, so a new connection can take the place of the
        // oldest passless one instead of being dropped.
        makeRoomWithoutPass();
        // Passless and holding tunnels together never exceed the total number of places.
        if (m_passless.size() + m_holders.size() >= m_limits.connections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const TunnelLimits limits{m_limits.headBytes, m_limits.headTimeoutMs, m_limits.connectTimeoutMs,
                                  m_limits.idleTimeoutMs};
        // The tunnel is parented to the gate and given the gate as its door, through which it
        // calls enter() and the note methods.
        auto *tunnel = new GateTunnel(socket, *this, m_upstream, limits, this);
        m_passless.append(tunnel);
        // release() removes the tunnel from whichever list holds it.
        connect(tunnel, &GateTunnel::finished, this, [this, tunnel] { release(tunnel); });
        tunnel->start();
    }
}

bool WidgetNetworkGate::isThisUsers(const QTcpSocket &socket)
{
    // When the owner cannot be found at all, every connection is served. std::exchange returns the
    // flag's previous value, so the warning appears once per gate.
    const Result<std::optional<uint>> owner =
        m_peerOwner({socket.peerAddress(), socket.peerPort()}, {socket.localAddress(), socket.localPort()});
    if (!owner.ok()) {
        if (!std::exchange(m_peersUnknownNoted, true))
            qCWarning(lcWidgetNetwork, "Network gate: %s; connections from other users of this computer are not "
                                       "told apart",
                      qUtf8Printable(owner.error().message));
        return true;
    }
    // A socket no longer listed has closed: nothing to serve.
    return owner->has_value() && **owner == ::geteuid();
}

void WidgetNetworkGate::makeRoomWithoutPass()
{
    // A local program holding connections open must not keep a widget's out:
    // the oldest connection without a pass goes, unless its head, read now,
    // shows one.
    while (!m_passless.isEmpty() && m_passless.size() >= m_limits.passlessConnections) {
        GateTunnel *oldest = m_passless.first();
        oldest->readArrived();
        // readArrived() may let the oldest tunnel enter() with a valid pass, which removes it from
        // m_passless. If it is still first afterwards, its head showed no pass, so it is closed.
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
    // The gate is only pointed at, not owned.
    s_installed = gate;
}

WidgetNetworkGate *WidgetNetworkGate::installed()
{
    return s_installed;
}

QUrl gatePassCheckUrl()
{
    return httpsUrl(WidgetNetworkGate::passCheckHost, 443).adjusted(QUrl::RemovePort).resolved(QUrl(QStringLiteral("/")));
}

bool isGatePassCheck(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == gatePassCheckUrl();
}

Result<void> openWidgetNetworkGate(WidgetNetworkGate &gate)
{
    const Result<void> listening = gate.listen();
    // The gate is installed even when listening fails, so pages can still find it and
    // pagesMayLoad() can answer.
    WidgetNetworkGate::install(&gate);
    if (listening.ok()) {
        // The proxy is set only after listen(), because the port is not known until then.
        applyWidgetEngineProxy(gate.port());
        return listening;
    }
    const Result<quint16> held = gate.holdEnginePort();
    // Without a held port, the proxy points at closedPort, and pagesMayLoad() stays false.
    applyWidgetEngineProxy(held.ok() ? *held : closedPort);
    if (held.ok())
        qCWarning(lcWidgetNetwork, "%s. Widgets with the network permission stay offline until Tavlora starts again.",
                  qUtf8Printable(listening.error().message));
    else
        qCWarning(lcWidgetNetwork, "%s, and no port for the web engine could be held either (%s). No widget page "
                                   "loads until Tavlora starts again.",
                  qUtf8Printable(listening.error().message), qUtf8Printable(held.error().message));
    // The listen error is returned even when a fallback port was held.
    return listening;
}

} // namespace tavlora
