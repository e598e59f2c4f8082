#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"
#include "widgets/GateRefusalLog.h"
#include "widgets/ProxyRequest.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetRequestPolicy.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QTcpServer>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace tavlora {

class GateTunnel;

// The web engine's only way out: every connection a widget page makes, its
// WebRTC included (which no request interceptor sees), is a CONNECT through
// this proxy on 127.0.0.1. Each widget page gets a pass of its own, which it
// gives as the proxy's credentials; a tunnel opens only to an HTTPS origin
// the pass's manifest declares, and goes on through the desktop's proxy, if
// one is set. Everything else is refused and logged with its target.
// Widgets come first: connections without a valid pass share a few places,
// and each pass may hold only a share of the places the others leave.
class WidgetNetworkGate : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qsizetype headBytes = 16 * 1024;
        int connections = 256;
        // Of those, the places for connections that have not shown a valid
        // pass (yet), as many as one engine profile opens to a proxy at
        // once: a new one takes the oldest one's place when all are held.
        int passlessConnections = 32;
        // A pass holds at most 1/passShare of the places no other pass holds.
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

    // Where a tunnel to host:port goes on: straight, or through a proxy.
    // Called on a worker thread: the desktop's answer may take a while.
    using UpstreamProxy = std::function<QNetworkProxy(const QString &host, int port)>;

    enum class Verdict { open, needsPass, refused, busy };

    explicit WidgetNetworkGate(QObject *parent = nullptr);
    explicit WidgetNetworkGate(Limits limits, QObject *parent = nullptr);
    ~WidgetNetworkGate() override;

    Result<void> listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return m_server.serverPort(); }
    // Why the gate does not listen (the system's words), once listen() failed.
    const std::optional<QString> &failure() const { return m_failure; }
    const Limits &limits() const { return m_limits; }

    Pass admit(const WidgetManifest &manifest);
    // Drops the pass and closes the tunnels it opened.
    void revoke(const Pass &pass);

    void setUpstreamProxy(UpstreamProxy proxy) { m_upstreamProxy = std::move(proxy); }
    // Asks for the way on to host:port off the main thread and hands it to
    // `done` on the main thread, unless `receiver` is gone by then.
    void findUpstreamProxy(const QString &host, int port, QObject *receiver,
                           std::function<void(const QNetworkProxy &)> done);
    // Where the refusal log's windows end; before the first refusal.
    void setScheduler(Scheduler &scheduler) { m_log.setScheduler(scheduler); }

    // Decides one request, and logs a refusal (see GateRefusalLog).
    Verdict decide(const ProxyRequest &request);
    // Decides the request `tunnel` read; an open one now holds a place of its pass.
    Verdict enter(GateTunnel &tunnel, const ProxyRequest &request);
    // Whether `tunnel` may connect to `address`, which its target's name led
    // to: an address of this computer only if its pass declares it itself.
    bool mayReach(const GateTunnel &tunnel, const QHostAddress &address, int port, const QString &target);
    // A connection that ended after being asked for a pass it never gave.
    void noteUnanswered(const QString &target);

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

    void accept();
    void makeRoomWithoutPass();
    void release(GateTunnel *tunnel);
    bool hasRoomFor(const QByteArray &credentials) const;
    void logRefusal(const QString &widgetID, const QString &target, const char *why);

    Limits m_limits;
    QTcpServer m_server;
    std::optional<QString> m_failure;
    QHash<QByteArray, Admission> m_admissions;   // by "user:password"
    QList<GateTunnel *> m_passless;              // oldest first
    QHash<GateTunnel *, QByteArray> m_holders;   // the pass each open tunnel holds a place of
    // The desktop's proxy is asked here: libproxy answers one query at a
    // time, and the application's shared pool must not wait on it.
    QThreadPool m_lookups;
    QtScheduler m_ownScheduler;
    GateRefusalLog m_log;
    UpstreamProxy m_upstreamProxy;
};

// Whether `address` is this computer, whatever the spelling: 127/8, ::1,
// 0.0.0.0 and ::, also as IPv4-mapped IPv6 addresses.
bool isThisComputer(const QHostAddress &address);

// The desktop's proxy for an HTTPS connection to host:port, or none.
QNetworkProxy desktopProxyFor(const QString &host, int port);

// Starts `gate` on 127.0.0.1, points the engine's switches at it and makes
// it the installed one. Must run before the web engine starts. When the gate
// cannot listen, it says so in the log and is installed all the same, the
// engine pointed at a port where nothing answers: widgets stay offline, and
// everything else works.
Result<void> openWidgetNetworkGate(WidgetNetworkGate &gate);

} // namespace tavlora
