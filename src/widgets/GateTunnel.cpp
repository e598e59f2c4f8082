#include "widgets/GateTunnel.h"

#include "widgets/WidgetNetworkGate.h"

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
    connect(client, &QTcpSocket::errorOccurred, this, [this] { closeSide(m_client, m_upstream); });
    m_timer.start(m_gate.limits().headTimeoutMs);
    readHead();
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
    switch (m_gate.decide(*request)) {
    case WidgetNetworkGate::Verdict::open:
        m_askedTarget.clear();
        return openUpstream(request->host, request->port);
    case WidgetNetworkGate::Verdict::needsPass:
        // The engine asks its page for the pass and sends the request again,
        // here or on a new connection.
        m_askedTarget = request->target();
        m_client->write(passNeeded);
        m_timer.start(m_gate.limits().headTimeoutMs);
        return readHead();
    case WidgetNetworkGate::Verdict::refused:
        return refuse(forbidden);
    }
}

void GateTunnel::openUpstream(const QString &host, int port)
{
    m_upstream = new QTcpSocket(this);
    m_upstream->setReadBufferSize(chunkBytes);
    m_upstream->setProxy(m_gate.upstreamProxy(host, port));
    connect(m_upstream, &QTcpSocket::connected, this, &GateTunnel::upstreamConnected);
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pump(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::disconnected, this, [this] { closeSide(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
        if (m_tunnelling)
            closeSide(m_upstream, m_client);
        else
            refuse(unreachable);
    });
    m_timer.start(m_gate.limits().connectTimeoutMs);
    m_upstream->connectToHost(host, quint16(port));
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
