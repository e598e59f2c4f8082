#pragma once

#include "widgets/GateUpstream.h"
#include "widgets/ProxyRequest.h"
#include "widgets/WidgetRequestPolicy.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace tavlora {

class GateTunnel;

enum class GateVerdict { open, needsPass, refused, busy };

// The widget a tunnel was opened for.
struct TunnelAdmission {
    QString widgetID;
    WidgetRequestPolicy policy;
};

// What the gate answered a request head.
struct GateEntry {
    GateVerdict verdict = GateVerdict::refused;
    std::optional<TunnelAdmission> admission;   // with an open verdict
};

// The gate as its tunnels see it: where a request head is decided, and where
// what went wrong on the way on is reported.
class TunnelDoor {
public:
    // An open entry holds a place of its widget from now on.
    virtual GateEntry enter(GateTunnel &tunnel, const ProxyRequest &request) = 0;
    virtual void refuseOnTheWay(const QString &widgetID, const QString &target, const char *why) = 0;
    // A connection that ended after being asked for a pass it never gave.
    virtual void noteUnanswered(const QString &target) = 0;
    // The desktop's proxy, the way on, could not be reached.
    virtual void noteProxyUnreachable(const QNetworkProxy &proxy, const QString &error) = 0;

protected:
    ~TunnelDoor() = default;
};

struct TunnelLimits {
    qsizetype headBytes = 16 * 1024;
    int headTimeoutMs = 10'000;     // to send a whole request head
    int connectTimeoutMs = 30'000;
    int idleTimeoutMs = 300'000;    // an open tunnel that carries nothing
};

// One connection to the network gate: reads the engine's request heads,
// answers each as the door decides, and once a tunnel is allowed, finds the
// way on and carries bytes both ways until either side closes or it stays
// idle too long.
class GateTunnel : public QObject {
    Q_OBJECT

public:
    GateTunnel(QTcpSocket *client, TunnelDoor &door, GateUpstream &upstream, TunnelLimits limits,
               QObject *parent = nullptr);

    // Reads what the client sent so far; after the gate has counted it.
    void start();
    // Reads what has arrived, not waiting for the event loop to say so.
    void readArrived();
    // Ends the connection and its tunnel without another word.
    void close();

Q_SIGNALS:
    void finished();

private:
    void readHead();
    void answer(const QByteArray &head);
    void openUpstream(const QString &host, int port);
    void follow(const UpstreamRoute &route, const QString &host, int port);
    void connectToNext();
    void upstreamConnected();
    void pump(QTcpSocket *from, QTcpSocket *to);
    void closeSide(QTcpSocket *closed, QTcpSocket *other);
    void refuse(const QByteArray &status);
    void finish();

    TunnelDoor &m_door;
    GateUpstream &m_upstream;
    TunnelLimits m_limits;
    QTcpSocket *m_client;
    QTcpSocket *m_server = nullptr;   // the target's side, once allowed
    std::optional<TunnelAdmission> m_admission;
    QByteArray m_buffer;
    QString m_askedTarget;   // a target answered with a request for the pass
    QString m_target;        // the tunnel's, once allowed
    QList<QHostAddress> m_addresses;   // checked, not yet tried
    int m_port = 0;
    QTimer m_timer;          // the head's, the connection's, then the idle limit
    bool m_tunnelling = false;
    bool m_finished = false;
};

} // namespace tavlora
