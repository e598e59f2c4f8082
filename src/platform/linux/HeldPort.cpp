/*
 * Reserves a TCP port by binding a close-on-exec socket and never listening on it; the HeldPort
 * keeps that socket open until it is destroyed. hold first binds port 0 so the system picks a
 * port, then tries random ports, and reads the bound port back from the socket.
 */
#include "platform/linux/HeldPort.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlora {

namespace {

// Number of random ports tried after binding port 0 fails.
constexpr int randomTries = 64;

bool bindTo(int socket, const QHostAddress &address, quint16 port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    // Anything that is not IPv6 is bound as IPv4, matching the family that hold chose for the
    // socket.
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in;
    }
    return ::bind(socket, reinterpret_cast<sockaddr *>(&storage), length) == 0;
}

quint16 boundPort(int socket)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // Returning zero here makes hold treat the socket as unbound.
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
}

} // namespace

HeldPort::~HeldPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

Result<quint16> HeldPort::hold(const QHostAddress &address)
{
    // A second call keeps the first port, even when it names another address.
    if (held())
        return m_port;
    const int family = address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Error{QString::fromLocal8Bit(std::strerror(errno))};
    bool bound = bindTo(socket, address, 0);
    for (int attempt = 0; !bound && attempt < randomTries; ++attempt)
        bound = bindTo(socket, address, quint16(QRandomGenerator::global()->bounded(1024, 65536)));
    const quint16 port = bound ? boundPort(socket) : 0;
    if (port == 0) {
        // errno is saved before close can change it.
        const int error = errno;
        ::close(socket);
        return Error{QString::fromLocal8Bit(std::strerror(error))};
    }
    m_socket = socket;
    m_port = port;
    return port;
}

} // namespace tavlora
