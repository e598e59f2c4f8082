/*
 * Reads the IPv4 address of each network interface by asking the kernel for an RTM_GETADDR dump
 * over a routing netlink socket. read() opens the socket lazily, sends a request tagged with a
 * fresh sequence number and collects replies until the kernel's NLMSG_DONE. Any send, receive or
 * kernel error closes the socket, so the next read starts on a new one. The receive buffer is kept
 * and reused between readings.
 */
#include "platform/linux/Ipv4AddressTable.h"

#include <cerrno>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tavlora {

Ipv4AddressTable::~Ipv4AddressTable()
{
    disconnect();
}

bool Ipv4AddressTable::connect()
{
    // A raw NETLINK_ROUTE socket; SOCK_CLOEXEC keeps it out of child processes.
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket < 0)
        return false;
    // The kernel answers a dump at once; the limit only guards the caller.
    const timeval limit{0, 200'000};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Each recv takes one datagram of the dump into this buffer, reused across readings.
    m_buffer.resize(32 * 1024);
    return true;
}

void Ipv4AddressTable::disconnect()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

std::optional<QHash<int, QString>> Ipv4AddressTable::read()
{
    // After a failure has closed the socket, this reopens it, so one bad reading does not end all
    // later ones.
    if (m_socket < 0 && !connect())
        return std::nullopt;

    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Pre-incremented, so the first request carries 1; replies with another number are skipped.
    request.header.nlmsg_seq = ++m_sequence;
    // Asks the kernel for IPv4 entries only; the family is checked again per message below.
    request.message.ifa_family = AF_INET;
    // A zeroed nl_pid addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_socket, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        disconnect();
        return std::nullopt;
    }

    QHash<int, QString> addresses;
    // A dump can span several datagrams, so receiving goes on until the done message with this
    // request's number.
    for (;;) {
        const ssize_t received = ::recv(m_socket, m_buffer.data(), m_buffer.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero, an error or the receive timeout all end the reading as none.
        if (received <= 0) {
            // A half-read dump would answer the next request: start afresh.
            disconnect();
            return std::nullopt;
        }
        // Wider than the header's unsigned length, so NLMSG_OK compares values, not signs.
        ssize_t left = received;
        for (auto *h = reinterpret_cast<nlmsghdr *>(m_buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != m_sequence)
                continue;
            if (h->nlmsg_type == NLMSG_DONE)
                return addresses;
            if (h->nlmsg_type == NLMSG_ERROR) {
                disconnect();
                return std::nullopt;
            }
            if (h->nlmsg_type != RTM_NEWADDR)
                continue;
            const auto *message = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
            if (message->ifa_family != AF_INET)
                continue;
            // IFA_LOCAL is the interface's own address; on a point-to-point
            // link IFA_ADDRESS is the peer's.
            const void *local = nullptr;
            const void *address = nullptr;
            int length = int(IFA_PAYLOAD(h));
            for (auto *a = IFA_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                // An IPv4 address is 4 bytes; shorter payloads are skipped so the later read of it
                // stays inside the attribute.
                if (RTA_PAYLOAD(a) < 4)
                    continue;
                if (a->rta_type == IFA_LOCAL)
                    local = RTA_DATA(a);
                else if (a->rta_type == IFA_ADDRESS)
                    address = RTA_DATA(a);
            }
            const void *chosen = local ? local : address;
            char text[INET_ADDRSTRLEN];
            // insert replaces an earlier entry for the same index, which is why the last listed
            // address wins.
            if (chosen && ::inet_ntop(AF_INET, chosen, text, sizeof text))
                addresses.insert(int(message->ifa_index), QString::fromLatin1(text));
        }
    }
}

} // namespace tavlora
