#pragma once

#include <QHostAddress>
#include <QNetworkDatagram>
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

// A name server on port 53 of a loopback address (as root), for a resolver
// pointed at it: notes every name it is asked for and answers that none
// exists, so that a lookup ends at once.
class DnsListener {
public:
    explicit DnsListener(const QHostAddress &address)
    {
        m_bound = m_socket.bind(address, 53);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram query = m_socket.receiveDatagram();
                heard.append(queriedName(query.data()));
                m_socket.writeDatagram(query.makeReply(notFound(query.data())));
            }
        });
    }
    bool bound() const { return m_bound; }
    QString error() const { return m_socket.errorString(); }

    QStringList heard;

private:
    // The question's name, its labels joined with dots.
    static QString queriedName(const QByteArray &query)
    {
        QStringList labels;
        for (qsizetype at = 12; at < query.size() && query[at] != 0; at += 1 + quint8(query[at]))
            labels.append(QString::fromLatin1(query.mid(at + 1, quint8(query[at]))));
        return labels.join(u'.');
    }

    // The query sent back as a response with "no such name".
    static QByteArray notFound(QByteArray query)
    {
        if (query.size() < 12)
            return {};
        query[2] = char(quint8(query[2]) | 0x80);            // a response
        query[3] = char((quint8(query[3]) & 0xf0) | 0x83);   // recursion available, NXDOMAIN
        return query;
    }

    QUdpSocket m_socket;
    bool m_bound = false;
};

} // namespace tavlora::test
