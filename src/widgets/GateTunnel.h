#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tavlora {

class WidgetNetworkGate;

// One connection to the network gate: reads the engine's request heads,
// answers each as the gate decides, and once a tunnel is allowed, carries
// bytes both ways until either side closes or it stays idle too long.
// Without a proxy of the desktop's, the gate looks the target's name up
// itself and connects to the very address it checked.
class GateTunnel : public QObject {
    Q_OBJECT

public:
    GateTunnel(QTcpSocket *client, WidgetNetworkGate &gate);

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
    void connectVia(const QNetworkProxy &proxy, const QString &host, int port);
    void connectToChecked(const QList<QHostAddress> &addresses, int port);
    void connectToNext();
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
    QString m_target;        // the tunnel's, once allowed
    QList<QHostAddress> m_addresses;   // checked, not yet tried
    int m_port = 0;
    QTimer m_timer;          // the head's, the connection's, then the idle limit
    bool m_tunnelling = false;
    bool m_finished = false;
};

} // namespace tavlora
