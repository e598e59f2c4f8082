#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tavlora {

class WidgetNetworkGate;

// One connection to the network gate: reads the engine's request heads,
// answers each as the gate decides, and once a tunnel is allowed, carries
// bytes both ways until either side closes or it stays idle too long.
class GateTunnel : public QObject {
    Q_OBJECT

public:
    GateTunnel(QTcpSocket *client, WidgetNetworkGate &gate);

Q_SIGNALS:
    void finished();

private:
    void readHead();
    void answer(const QByteArray &head);
    void openUpstream(const QString &host, int port);
    void upstreamConnected();
    void pump(QTcpSocket *from, QTcpSocket *to);
    void closeSide(QTcpSocket *closed, QTcpSocket *other);
    void refuse(const QByteArray &status);
    void finish();

    WidgetNetworkGate &m_gate;
    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    QByteArray m_buffer;
    QString m_askedTarget;   // a target answered with a request for the pass
    QTimer m_timer;          // the head's, the connection's, then the idle limit
    bool m_tunnelling = false;
    bool m_finished = false;
};

} // namespace tavlora
