#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/linux/HeldPort.h"
#include "platform/linux/TcpPeerOwner.h"
#include "widgets/GateRefusalLog.h"
#include "widgets/GateTunnel.h"
#include "widgets/GateUpstream.h"
#include "widgets/ProxyRequest.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetRequestPolicy.h"

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

namespace tavlora {

// The web engine's only way out: every connection a widget page makes, its
// WebRTC included (which no request interceptor sees), is a CONNECT through
// this proxy on 127.0.0.1. Each widget page gets a pass of its own, which it
// gives as the proxy's credentials; a tunnel opens only to an HTTPS origin
// the pass's manifest declares, and goes on through the desktop's proxy, if
// one is set. Everything else is refused and logged with its target.
// Only this user's programs are served: another user's connection is closed
// at once. Widgets come first: connections without a valid pass share a few
// places, and each widget, all its placed copies together, may hold only a
// share of the places the others leave.
class WidgetNetworkGate : public QObject, private TunnelDoor {
    Q_OBJECT

public:
    struct Limits {
        qsizetype headBytes = 16 * 1024;
        int connections = 256;
        // Of those, the places for connections that have not shown a valid
        // pass (yet), as many as one engine profile opens to a proxy at
        // once: a new one takes the oldest one's place when all are held.
        int passlessConnections = 32;
        // A widget holds at most 1/passShare of the places no other widget holds.
        int passShare = 4;
        int headTimeoutMs = 10'000;    // to send a whole request head
        int connectTimeoutMs = 30'000;
        int idleTimeoutMs = 300'000;   // an open tunnel that carries nothing
        GateRefusalLog::Limits log;
    };

    // The credentials one widget page answers the proxy's challenge with.
    struct Pass {
        QString user;
        QString password;
        bool operator==(const Pass &) const = default;
    };

    using Verdict = GateVerdict;

    // The target each network widget's page asks for first, so that the
    // engine learns the page's pass before the page can open a WebSocket
    // (which never asks for it). The gate answers it itself, refusing it,
    // and logs nothing.
    static inline const QString passCheckHost = QStringLiteral("pass-check.tavlora.invalid");
    // Who owns the socket that connected from `peer` to the gate at `local`.
    using PeerOwner = std::function<Result<std::optional<uint>>(const TcpEnd &peer, const TcpEnd &local)>;

    explicit WidgetNetworkGate(QObject *parent = nullptr);
    explicit WidgetNetworkGate(Limits limits, QObject *parent = nullptr);
    ~WidgetNetworkGate() override;

    Result<void> listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return m_server.serverPort(); }
    // Why the gate does not listen (the system's words), once listen() failed.
    const std::optional<QString> &failure() const { return m_failure; }
    const Limits &limits() const { return m_limits; }

    // For a gate that could not listen: a port of 127.0.0.1 this process
    // holds without listening, for the engine's proxy, so that no widget
    // connection reaches anyone. Its port, or why there is none.
    Result<quint16> holdEnginePort();
    // Whether widget pages may load: the gate listens, or the engine's proxy
    // points at a port this process holds.
    bool pagesMayLoad() const { return !m_failure || m_enginePort.held(); }

    Pass admit(const WidgetManifest &manifest);
    // Drops the pass and closes the tunnels it opened.
    void revoke(const Pass &pass);

    // Where a tunnel to host:port goes on: straight, or through a proxy.
    // Called on a worker thread: the desktop's answer may take a while.
    void setUpstreamProxy(GateUpstream::ProxyLookup proxy) { m_upstream.setProxyLookup(std::move(proxy)); }
    void setNameLookup(GateUpstream::NameLookup lookup) { m_upstream.setNameLookup(std::move(lookup)); }
    void setOwnAddresses(GateUpstream::OwnAddresses addresses) { m_upstream.setOwnAddresses(std::move(addresses)); }
    void setPeerOwner(PeerOwner owner) { m_peerOwner = std::move(owner); }
    // Where the refusal log's windows end; before the first refusal.
    void setScheduler(Scheduler &scheduler) { m_log.setScheduler(scheduler); }

    // Decides one request, and logs a refusal (see GateRefusalLog).
    Verdict decide(const ProxyRequest &request);

    // The gate the engine was started with, for the pages to find their pass.
    static void install(WidgetNetworkGate *gate);
    static WidgetNetworkGate *installed();

Q_SIGNALS:
    void refused(const QString &widgetID, const QString &target);
    // A request without a pass was answered with the challenge for one.
    void passRequested(const QString &target);
    // A widget's tunnel to `target` was let through and now connects on.
    void tunnelOpened(const QString &widgetID, const QString &target);

private:
    struct Admission {
        QString widgetID;
        WidgetRequestPolicy policy;
    };
    struct Holding {
        QByteArray credentials;
        QString widgetID;
    };

    GateEntry enter(GateTunnel &tunnel, const ProxyRequest &request) override;
    void refuseOnTheWay(const QString &widgetID, const QString &target, const char *why) override;
    void noteUnanswered(const QString &target) override;
    void noteProxyUnreachable(const QNetworkProxy &proxy, const QString &error) override;

    void accept();
    bool isThisUsers(const QTcpSocket &socket);
    void makeRoomWithoutPass();
    void release(GateTunnel *tunnel);
    bool hasRoomFor(const QString &widgetID) const;
    void logRefusal(const QString &widgetID, const QString &target, const char *why);

    Limits m_limits;
    QTcpServer m_server;
    std::optional<QString> m_failure;
    HeldPort m_enginePort;
    QHash<QByteArray, Admission> m_admissions;   // by "user:password"
    QList<GateTunnel *> m_passless;              // oldest first
    QHash<GateTunnel *, Holding> m_holders;      // the widget each open tunnel holds a place of
    PeerOwner m_peerOwner;
    bool m_peersUnknownNoted = false;
    QSet<QString> m_proxyTroubles;   // said once each
    GateUpstream m_upstream;
    QtScheduler m_ownScheduler;
    GateRefusalLog m_log;
};

// The address of the gate's pass check, and whether `url` is it.
QUrl gatePassCheckUrl();
bool isGatePassCheck(const QUrl &url);

// Starts `gate` on 127.0.0.1, points the engine's switches at it and makes
// it the installed one. Must run before the web engine starts. When the gate
// cannot listen, it says so in the log and is installed all the same, the
// engine pointed at a port this process holds: widgets with the network
// permission stay offline, everything else works. When not even such a port
// can be held, no widget page loads.
Result<void> openWidgetNetworkGate(WidgetNetworkGate &gate);

} // namespace tavlora
