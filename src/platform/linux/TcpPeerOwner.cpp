#include "platform/linux/TcpPeerOwner.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <tuple>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlora {

namespace {

// An address as the tables spell it: each 32-bit word of the address in
// network order, read as a number of this machine's byte order, in hex.
QByteArray tableAddress(const QByteArray &networkOrder)
{
    QByteArray text;
    for (qsizetype at = 0; at + 4 <= networkOrder.size(); at += 4) {
        quint32 word = 0;
        std::memcpy(&word, networkOrder.constData() + at, sizeof word);
        text += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
    }
    return text;
}

QByteArray tableEnd(const QByteArray &networkOrder, quint16 port)
{
    return tableAddress(networkOrder) + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

// The spellings of an end in the IPv4 table and in the IPv6 one, where an
// IPv4 end of a dual-stack socket shows as ::ffff:a.b.c.d.
struct Spellings {
    QByteArray ipv4;
    QByteArray ipv6;
};

Spellings spell(const TcpEnd &end)
{
    bool isIpv4 = false;
    const quint32 ipv4 = end.address.toIPv4Address(&isIpv4);
    const Q_IPV6ADDR ipv6 = isIpv4 ? QHostAddress(QStringLiteral("::ffff:") + QHostAddress(ipv4).toString()).toIPv6Address()
                                   : end.address.toIPv6Address();
    Spellings spellings;
    if (isIpv4) {
        const char bytes[4] = {char(ipv4 >> 24), char(ipv4 >> 16), char(ipv4 >> 8), char(ipv4)};
        spellings.ipv4 = tableEnd(QByteArray(bytes, 4), end.port);
    }
    spellings.ipv6 = tableEnd(QByteArray(reinterpret_cast<const char *>(ipv6.c), 16), end.port);
    return spellings;
}

// The owner in a table's line "sl local remote st tx:rx tr:when retr uid …"
// when its ends are the wanted ones.
std::optional<uint> ownerIn(const QByteArray &line, const QByteArray &own, const QByteArray &other)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 8 || fields[1] != own || fields[2] != other)
        return std::nullopt;
    bool ok = false;
    const uint uid = fields[7].toUInt(&ok);
    return ok ? std::optional<uint>(uid) : std::nullopt;
}

// The socket's address field as the kernel's diagnostics want it: network
// order, IPv4 in the first word.
void fillAddress(__be32 (&field)[4], const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) {
        field[0] = htonl(ipv4);
        return;
    }
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    std::memcpy(field, ipv6.c, sizeof field);
}

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// Asks the kernel's socket diagnostics for the one socket with these ends:
// no table to read through. None when the kernel does not offer them here.
std::optional<std::optional<uint>> askSocketDiagnostics(const TcpEnd &peer, const TcpEnd &local)
{
    const int socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (socket < 0)
        return std::nullopt;
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    const bool ipv4 = peer.address.protocol() == QAbstractSocket::IPv4Protocol;
    message.request.sdiag_family = ipv4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(peer.port);
    message.request.id.idiag_dport = htons(local.port);
    fillAddress(message.request.id.idiag_src, peer.address);
    fillAddress(message.request.id.idiag_dst, local.address);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    alignas(nlmsghdr) char answer[1024];
    ssize_t received = -1;
    if (::send(socket, &message, sizeof message, 0) == ssize_t(sizeof message))
        received = ::recv(socket, answer, sizeof answer, 0);
    ::close(socket);
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    if (received < ssize_t(sizeof *header) || !NLMSG_OK(header, size_t(received)))
        return std::nullopt;
    if (header->nlmsg_type == NLMSG_ERROR) {
        const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
        if (error->error == -ENOENT)
            return std::optional<uint>();
        return std::nullopt;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
    // A socket in time-wait has closed, and is listed as no one's.
    constexpr int timeWait = 6;
    if (found->idiag_state == timeWait)
        return std::optional<uint>();
    return std::optional<uint>(found->idiag_uid);
}

} // namespace

Result<std::optional<uint>> tcpPeerOwner(const TcpEnd &peer, const TcpEnd &local)
{
    if (const std::optional<std::optional<uint>> asked = askSocketDiagnostics(peer, local))
        return *asked;
    return tcpPeerOwnerInTables(peer, local, QByteArrayLiteral("/proc/net"));
}

Result<std::optional<uint>> tcpPeerOwnerInTables(const TcpEnd &peer, const TcpEnd &local, const QByteArray &procNet)
{
    const Spellings own = spell(peer);
    const Spellings other = spell(local);
    bool readAny = false;
    for (const auto &[table, ownEnd, otherEnd] : {std::tuple{"/tcp", own.ipv4, other.ipv4},
                                                  std::tuple{"/tcp6", own.ipv6, other.ipv6}}) {
        if (ownEnd.isEmpty() || otherEnd.isEmpty())
            continue;
        // Read to its end: the kernel hands such a table out a page at a time.
        QFile file(QFile::decodeName(procNet + table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        readAny = true;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (const std::optional<uint> owner = ownerIn(line, ownEnd, otherEnd))
                return owner;
        }
    }
    if (!readAny)
        return Error{QStringLiteral("The kernel’s socket tables in %1 cannot be read").arg(QString::fromLocal8Bit(procNet))};
    return std::optional<uint>();
}

} // namespace tavlora
