#pragma once

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace tavlora::test {

// A TCP port on 127.0.0.1 (or another address of this machine) that notes
// every connection and what it was sent.
class TcpListener {
public:
    explicit TcpListener(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                heard.append(QStringLiteral("connection"));
                // Closed at once, so that a client waiting for an answer gives up.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    heard.append(QString::fromLatin1(socket->readAll().left(80).toPercentEncoding(" /?=&:.,")));
                    socket->abort();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return heard.count(QStringLiteral("connection")); }

    QStringList heard;

private:
    QTcpServer m_server;
};

// A UDP port on 127.0.0.1 (or another address of this machine) that notes
// every datagram.
class UdpListener {
public:
    explicit UdpListener(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_socket.bind(address, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray datagram(m_socket.pendingDatagramSize(), '\0');
                m_socket.readDatagram(datagram.data(), datagram.size());
                heard.append(QString::fromLatin1(datagram.left(80).toHex()));
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }

    QStringList heard;

private:
    QUdpSocket m_socket;
};

} // namespace tavlora::test
