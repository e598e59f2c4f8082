/*
 * Runs one client connection to the network gate, from its request head to the end of its tunnel.
 * start() arms the head limit and reads; readHead() gathers bytes until a head is complete,
 * answer() asks the door, and an open verdict goes through openUpstream() to GateUpstream::find(),
 * whose route follow() turns into one proxy connection or a walk over checked addresses in
 * connectToNext(). upstreamConnected() sets m_tunnelling, after which each readyRead goes to
 * pump(), which copies bytes both ways under a backlog limit. One timer serves as the head,
 * connect and idle limit in turn, and every ending passes through finish(), which m_finished lets
 * run once.
 */
#include "widgets/GateTunnel.h"


namespace tavlora {

namespace {

// Also the read buffer size of both sockets, so Qt stops reading from a socket that already holds
// this much until pump() drains it.
constexpr qint64 chunkBytes = 64 * 1024;
// Bytes waiting to be written before the other side stops being read.
constexpr qint64 backlogBytes = 256 * 1024;

// Written only once the target is connected, and before any bytes the client sent early are
// forwarded.
const QByteArray established = QByteArrayLiteral("HTTP/1.1 200 Connection established\r\n\r\n");
// Sent without Connection: close, so the same connection can carry the retried head.
const QByteArray passNeeded = QByteArrayLiteral(
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"Tavlora widgets\"\r\nContent-Length: 0\r\n\r\n");
// Status lines without the version; refuse() adds "HTTP/1.1", an empty body and Connection: close.
const QByteArray forbidden = QByteArrayLiteral("403 Forbidden");
const QByteArray badRequest = QByteArrayLiteral("400 Bad Request");
const QByteArray tooLarge = QByteArrayLiteral("431 Request Header Fields Too Large");
const QByteArray unreachable = QByteArrayLiteral("502 Bad Gateway");
const QByteArray busy = QByteArrayLiteral("503 Service Unavailable");

} // namespace

GateTunnel::GateTunnel(QTcpSocket *client, TunnelDoor &door, GateUpstream &upstream, TunnelLimits limits,
                       QObject *parent)
    : QObject(parent)
    , m_door(door)
    , m_upstream(upstream)
    , m_limits(limits)
    , m_client(client)
{
    // The tunnel owns the client socket, so the deleteLater() in finish() frees it too.
    client->setParent(this);
    client->setReadBufferSize(chunkBytes);
    m_timer.setSingleShot(true);
    // Before tunnelling, any expiry (head or connect) is answered 502; once "established" has gone
    // out, no status may follow, so the empty status only closes.
    connect(&m_timer, &QTimer::timeout, this, [this] { refuse(m_tunnelling ? QByteArray() : unreachable); });
    connect(client, &QTcpSocket::readyRead, this, [this] { m_tunnelling ? pump(m_client, m_server) : readHead(); });
    connect(client, &QTcpSocket::disconnected, this, [this] { closeSide(m_client, m_server); });
    connect(client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketTimeoutError)   // readArrived() found nothing
            closeSide(m_client, m_server);
    });
}

void GateTunnel::start()
{
    // The head limit covers the whole head phase, including a head sent again after a 407.
    m_timer.start(m_limits.headTimeoutMs);
    readArrived();
}

void GateTunnel::readArrived()
{
    // Once an upstream is being opened, arriving bytes belong to the tunnel and are left for
    // pump().
    if (m_tunnelling || m_server || m_finished)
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
    if (m_server)
        return;   // the next bytes belong to the tunnel being opened
    // Appended, so a head arriving in several pieces accumulates.
    m_buffer += m_client->readAll();
    const qsizetype end = proxyRequestHeadEnd(m_buffer);
    if (end < 0) {
        // With headBytes 16384, an incomplete 20000-byte buffer gets 431; a head that ends within
        // 16384 passes even if more bytes came with it.
        if (m_buffer.size() > m_limits.headBytes)
            refuse(tooLarge);
        return;
    }
    if (end > m_limits.headBytes)
        return refuse(tooLarge);
    const QByteArray head = m_buffer.left(end);
    // Bytes after the head stay in m_buffer and go upstream in upstreamConnected().
    m_buffer.remove(0, end);
    answer(head);
}

void GateTunnel::answer(const QByteArray &head)
{
    const Result<ProxyRequest> request = parseProxyRequest(head);
    if (!request.ok())
        return refuse(badRequest);
    GateEntry entry = m_door.enter(*this, *request);
    switch (entry.verdict) {
    case GateVerdict::open:
        // A pass was accepted, so closeSide() must no longer report this target as unanswered.
        m_askedTarget.clear();
        m_target = request->target();
        // openUpstream() reads the policy and follow() the widget ID from this admission.
        m_admission = std::move(entry.admission);
        return openUpstream(request->host, request->port);
    case GateVerdict::needsPass:
        if (!m_askedTarget.isEmpty()) {
            // One challenge per connection: a connection that only asks
            // again would keep its place for good.
            m_door.noteUnanswered(m_askedTarget);
            return refuse(forbidden);
        }
        // The engine asks its page for the pass and sends the request again,
        // here or on a new connection, within the head's time.
        m_askedTarget = request->target();
        m_client->write(passNeeded);
        // The retried head may already be buffered; readHead() parses it at once or waits for
        // readyRead.
        return readHead();
    case GateVerdict::refused:
        return refuse(forbidden);
    case GateVerdict::busy:
        return refuse(busy);
    }
}

void GateTunnel::openUpstream(const QString &host, int port)
{
    // A child of the tunnel, deleted with it.
    m_server = new QTcpSocket(this);
    m_server->setReadBufferSize(chunkBytes);
    connect(m_server, &QTcpSocket::connected, this, &GateTunnel::upstreamConnected);
    connect(m_server, &QTcpSocket::readyRead, this, [this] { pump(m_server, m_client); });
    // When one side's write backlog drains, reading from the other side resumes.
    connect(m_server, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_server); });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_server, m_client); });
    connect(m_server, &QTcpSocket::disconnected, this, [this] { closeSide(m_server, m_client); });
    connect(m_server, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_tunnelling)
            return closeSide(m_server, m_client);
        if (error == QAbstractSocket::ProxyConnectionRefusedError || error == QAbstractSocket::ProxyNotFoundError
            || error == QAbstractSocket::ProxyConnectionTimeoutError)
            m_door.noteProxyUnreachable(m_server->proxy(), m_server->errorString());
        // A proxy route leaves m_addresses empty, so its failure ends here with 502; otherwise the
        // next address is tried from the event loop, after this error signal has returned.
        if (m_addresses.isEmpty())
            refuse(unreachable);
        else
            QTimer::singleShot(0, this, &GateTunnel::connectToNext);
    });
    // The connect limit covers the look-up and every attempt; on expiry the timer answers 502.
    m_timer.start(m_limits.connectTimeoutMs);
    // The tunnel is the receiver, so an answer arriving after it was deleted is dropped.
    m_upstream.find(host, port, m_admission->policy, this,
                    [this, host, port](const UpstreamRoute &route) { follow(route, host, port); });
}

void GateTunnel::follow(const UpstreamRoute &route, const QString &host, int port)
{
    if (m_finished)
        return;   // ended while the answer was on its way; deleted soon
    switch (route.outcome) {
    case UpstreamRoute::Outcome::viaProxy:
        m_server->setProxy(route.proxy);
        m_server->connectToHost(host, quint16(port));
        return;
    case UpstreamRoute::Outcome::direct:
        m_server->setProxy(QNetworkProxy::NoProxy);
        // Connecting only to these checked addresses avoids a second look-up between check and
        // connection.
        m_addresses = route.addresses;
        m_port = port;
        return connectToNext();
    case UpstreamRoute::Outcome::unknownName:
        return refuse(unreachable);
    case UpstreamRoute::Outcome::thisComputer:
        m_door.refuseOnTheWay(m_admission->widgetID, m_target, "its name leads to this computer");
        return refuse(forbidden);
    }
}

void GateTunnel::connectToNext()
{
    if (m_finished || m_addresses.isEmpty())
        return;
    // Resets the socket left by a failed attempt. With two addresses, a failed first one queues
    // this call for the second; if that fails too, the list is empty and 502 follows.
    m_server->abort();
    m_server->connectToHost(m_addresses.takeFirst(), quint16(m_port));
}

void GateTunnel::upstreamConnected()
{
    // Set first, so that readyRead from here on goes to pump().
    m_tunnelling = true;
    m_client->write(established);
    if (!m_buffer.isEmpty())
        m_server->write(std::exchange(m_buffer, {}));
    m_timer.start(m_limits.idleTimeoutMs);
    // Bytes the client sent while connecting were left in its socket by readHead(); this moves
    // them.
    pump(m_client, m_server);
}

void GateTunnel::pump(QTcpSocket *from, QTcpSocket *to)
{
    if (!m_tunnelling || !from || !to)
        return;
    bool moved = false;
    // Starting with an empty backlog, four 64 KiB chunks bring it to 256 KiB and the loop stops;
    // the rest waits for bytesWritten.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < backlogBytes) {
        to->write(from->read(chunkBytes));
        moved = true;
    }
    // Restarted only when bytes moved, so the idle limit counts time without traffic either way.
    if (moved)
        m_timer.start(m_limits.idleTimeoutMs);
}

void GateTunnel::closeSide(QTcpSocket *closed, QTcpSocket *other)
{
    if (m_finished)
        return;
    // Before the tunnel opens, only the client's loss ends the connection; the server side's
    // failures go through its error handler.
    if (!m_tunnelling) {
        // A client gone before its tunnel opened; an upstream failure is
        // answered in refuse().
        if (closed == m_client) {
            // The client got a 407 and left without sending the head again here.
            if (!m_askedTarget.isEmpty())
                m_door.noteUnanswered(m_askedTarget);
            finish();
        }
        return;
    }
    // Moves whatever the closed side still had buffered.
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
    // A status goes out only before tunnelling and to a connected client; flush() tries to write
    // it at once.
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
    // Set first, so the signals that disconnect and abort raise find every handler returning
    // early.
    m_finished = true;
    m_timer.stop();
    m_client->disconnectFromHost();
    if (m_server)
        m_server->abort();
    Q_EMIT finished();
    deleteLater();
}

} // namespace tavlora
