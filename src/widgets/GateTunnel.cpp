#include "widgets/GateTunnel.h"

#include "widgets/WidgetNetworkGate.h"

#include <QHostInfo>

namespace tavlora {

namespace {

constexpr qint64 chunkBytes = 64 * 1024;
// Bytes waiting to be written before the other side stops being read.
constexpr qint64 backlogBytes = 256 * 1024;

const QByteArray established = QByteArrayLiteral("HTTP/1.1 200 Connection established\r\n\r\n");
const QByteArray passNeeded = QByteArrayLiteral(
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"Tavlora widgets\"\r\nContent-Length: 0\r\n\r\n");
const QByteArray forbidden = QByteArrayLiteral("403 Forbidden");
const QByteArray badRequest = QByteArrayLiteral("400 Bad Request");
const QByteArray tooLarge = QByteArrayLiteral("431 Request Header Fields Too Large");
const QByteArray unreachable = QByteArrayLiteral("502 Bad Gateway");
const QByteArray busy = QByteArrayLiteral("503 Service Unavailable");

} // namespace

GateTunnel::GateTunnel(QTcpSocket *client, WidgetNetworkGate &gate)
    : QObject(&gate)
    , m_gate(gate)
    , m_client(client)
{
    client->setParent(this);
    client->setReadBufferSize(chunkBytes);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { refuse(m_tunnelling ? QByteArray() : unreachable); });
    connect(client, &QTcpSocket::readyRead, this, [this] { m_tunnelling ? pump(m_client, m_upstream) : readHead(); });
    connect(client, &QTcpSocket::disconnected, this, [this] { closeSide(m_client, m_upstream); });
    connect(client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketTimeoutError)   // readArrived() found nothing
            closeSide(m_client, m_upstream);
    });
}

void GateTunnel::start()
{
    m_timer.start(m_gate.limits().headTimeoutMs);
    readArrived();
}

void GateTunnel::readArrived()
{
    if (m_tunnelling || m_upstream || m_finished)
        return;
    // Emits readyRead, and so reads the head, when bytes are there.
    if (!m_client->waitForReadyRead(0))
        readHead();
}

void GateTunnel::close()
{
    finish();
}

void GateTunnel::readHead()
{
    if (m_upstream)
        return;   // the next bytes belong to the tunnel being opened
    m_buffer += m_client->readAll();
    const qsizetype end = proxyRequestHeadEnd(m_buffer);
    if (end < 0) {
        if (m_buffer.size() > m_gate.limits().headBytes)
            refuse(tooLarge);
        return;
    }
    if (end > m_gate.limits().headBytes)
        return refuse(tooLarge);
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end);
    answer(head);
}

void GateTunnel::answer(const QByteArray &head)
{
    const Result<ProxyRequest> request = parseProxyRequest(head);
    if (!request.ok())
        return refuse(badRequest);
    switch (m_gate.enter(*this, *request)) {
    case WidgetNetworkGate::Verdict::open:
        m_askedTarget.clear();
        m_target = request->target();
        return openUpstream(request->host, request->port);
    case WidgetNetworkGate::Verdict::needsPass:
        if (!m_askedTarget.isEmpty()) {
            // One challenge per connection: a connection that only asks
            // again would keep its place for good.
            m_gate.noteUnanswered(m_askedTarget);
            return refuse(forbidden);
        }
        // The engine asks its page for the pass and sends the request again,
        // here or on a new connection, within the head's time.
        m_askedTarget = request->target();
        m_client->write(passNeeded);
        return readHead();
    case WidgetNetworkGate::Verdict::refused:
        return refuse(forbidden);
    case WidgetNetworkGate::Verdict::busy:
        return refuse(busy);
    }
}

void GateTunnel::openUpstream(const QString &host, int port)
{
    m_upstream = new QTcpSocket(this);
    m_upstream->setReadBufferSize(chunkBytes);
    connect(m_upstream, &QTcpSocket::connected, this, &GateTunnel::upstreamConnected);
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pump(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::disconnected, this, [this] { closeSide(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
        if (m_tunnelling)
            closeSide(m_upstream, m_client);
        else if (m_addresses.isEmpty())
            refuse(unreachable);
        else
            QTimer::singleShot(0, this, &GateTunnel::connectToNext);
    });
    m_timer.start(m_gate.limits().connectTimeoutMs);
    m_gate.findUpstreamProxy(host, port, this,
                             [this, host, port](const QNetworkProxy &proxy) { connectVia(proxy, host, port); });
}

void GateTunnel::connectVia(const QNetworkProxy &proxy, const QString &host, int port)
{
    if (m_finished)
        return;   // ended while the answer was on its way; deleted soon
    m_upstream->setProxy(proxy);
    if (proxy.type() != QNetworkProxy::NoProxy) {
        // The desktop's proxy looks the name up, on its side.
        m_upstream->connectToHost(host, quint16(port));
        return;
    }
    if (const QHostAddress literal(host); !literal.isNull())
        return connectToChecked({literal}, port);
    QHostInfo::lookupHost(host, this, [this, port](const QHostInfo &found) {
        if (m_finished)
            return;
        if (found.error() != QHostInfo::NoError || found.addresses().isEmpty())
            return refuse(unreachable);
        connectToChecked(found.addresses(), port);
    });
}

void GateTunnel::connectToChecked(const QList<QHostAddress> &addresses, int port)
{
    // Every address is checked before any is tried: a name that changes its
    // answers gets no second look-up between the check and the connection.
    for (const QHostAddress &address : addresses) {
        if (!m_gate.mayReach(*this, address, port, m_target))
            return refuse(forbidden);
    }
    m_addresses = addresses;
    m_port = port;
    connectToNext();
}

void GateTunnel::connectToNext()
{
    if (m_finished || m_addresses.isEmpty())
        return;
    m_upstream->abort();
    m_upstream->connectToHost(m_addresses.takeFirst(), quint16(m_port));
}

void GateTunnel::upstreamConnected()
{
    m_tunnelling = true;
    m_client->write(established);
    if (!m_buffer.isEmpty())
        m_upstream->write(std::exchange(m_buffer, {}));
    m_timer.start(m_gate.limits().idleTimeoutMs);
    pump(m_client, m_upstream);
}

void GateTunnel::pump(QTcpSocket *from, QTcpSocket *to)
{
    if (!m_tunnelling || !from || !to)
        return;
    bool moved = false;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < backlogBytes) {
        to->write(from->read(chunkBytes));
        moved = true;
    }
    if (moved)
        m_timer.start(m_gate.limits().idleTimeoutMs);
}

void GateTunnel::closeSide(QTcpSocket *closed, QTcpSocket *other)
{
    if (m_finished)
        return;
    if (!m_tunnelling) {
        // A client gone before its tunnel opened; an upstream failure is
        // answered in refuse().
        if (closed == m_client) {
            if (!m_askedTarget.isEmpty())
                m_gate.noteUnanswered(m_askedTarget);
            finish();
        }
        return;
    }
    pump(closed, other);
    if (other && other->state() == QAbstractSocket::ConnectedState && other->bytesToWrite() > 0) {
        // What the closed side sent last still reaches the other.
        connect(other, &QTcpSocket::bytesWritten, this, [this, other] {
            if (other->bytesToWrite() == 0)
                finish();
        });
        return;
    }
    finish();
}

void GateTunnel::refuse(const QByteArray &status)
{
    if (m_finished)
        return;
    if (!status.isEmpty() && !m_tunnelling && m_client->state() == QAbstractSocket::ConnectedState) {
        m_client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->flush();
    }
    finish();
}

void GateTunnel::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    m_client->disconnectFromHost();
    if (m_upstream)
        m_upstream->abort();
    Q_EMIT finished();
    deleteLater();
}

} // namespace tavlora
