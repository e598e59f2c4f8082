#pragma once

#include "platform/Error.h"
#include "widgets/ProxyRequest.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetRequestPolicy.h"

#include <QHash>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <functional>

namespace tavlora {

// What the widgets' connections meet: refusals at the gate, certificates
// the engine does not trust.
Q_DECLARE_LOGGING_CATEGORY(lcWidgetNetwork)

// The web engine's only way out: every connection a widget page makes, its
// WebRTC included (which no request interceptor sees), is a CONNECT through
// this proxy on 127.0.0.1. Each widget page gets a pass of its own, which it
// gives as the proxy's credentials; a tunnel opens only to an HTTPS origin
// the pass's manifest declares, and goes on through the desktop's proxy, if
// one is set. Everything else is refused and logged with its target.
class WidgetNetworkGate : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qsizetype headBytes = 16 * 1024;
        int connections = 256;
        int headTimeoutMs = 10'000;    // to send a whole request head
        int connectTimeoutMs = 30'000;
        int idleTimeoutMs = 300'000;   // an open tunnel that carries nothing
    };

    // The credentials one widget page answers the proxy's challenge with.
    struct Pass {
        QString user;
        QString password;
        bool operator==(const Pass &) const = default;
    };

    // Where a tunnel to host:port goes on: straight, or through a proxy.
    using UpstreamProxy = std::function<QNetworkProxy(const QString &host, int port)>;

    enum class Verdict { open, needsPass, refused };

    explicit WidgetNetworkGate(QObject *parent = nullptr);
    explicit WidgetNetworkGate(Limits limits, QObject *parent = nullptr);
    ~WidgetNetworkGate() override;

    Result<void> listen();
    quint16 port() const { return m_server.serverPort(); }
    const Limits &limits() const { return m_limits; }

    Pass admit(const WidgetManifest &manifest);
    void revoke(const Pass &pass);

    void setUpstreamProxy(UpstreamProxy proxy) { m_upstreamProxy = std::move(proxy); }
    QNetworkProxy upstreamProxy(const QString &host, int port) const { return m_upstreamProxy(host, port); }

    // Decides one request, and logs a refusal once per widget and target.
    Verdict decide(const ProxyRequest &request);
    // A connection that ended after being asked for a pass it never gave.
    void noteUnanswered(const QString &target);

    // The gate the engine was started with, for the pages to find their pass.
    static void install(WidgetNetworkGate *gate);
    static WidgetNetworkGate *installed();

Q_SIGNALS:
    void refused(const QString &widgetID, const QString &target);
    // A request without a pass was answered with the challenge for one.
    void passRequested(const QString &target);

private:
    struct Admission {
        QString widgetID;
        WidgetRequestPolicy policy;
    };

    void accept();
    void logRefusal(const QString &widgetID, const QString &target, const char *why);

    Limits m_limits;
    QTcpServer m_server;
    QHash<QByteArray, Admission> m_admissions;   // by "user:password"
    QSet<QString> m_logged;
    int m_open = 0;
    UpstreamProxy m_upstreamProxy;
};

// The desktop's proxy for an HTTPS connection to host:port, or none.
QNetworkProxy desktopProxyFor(const QString &host, int port);

// Starts `gate` on 127.0.0.1, points the engine's switches at it and makes
// it the installed one. Must run before the web engine starts.
Result<void> openWidgetNetworkGate(WidgetNetworkGate &gate);

} // namespace tavlora
