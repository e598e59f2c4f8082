#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QHostAddress>

#include <optional>

namespace tavlora {

// One end of a TCP connection.
struct TcpEnd {
    QHostAddress address;
    quint16 port = 0;
};

// The user who owns the socket at the other end of a TCP connection made on
// this machine: the socket whose own end is `peer` and whose other end is
// `local`, as the kernel's socket diagnostics find it (or, where the kernel
// offers none, its socket tables list it). None when no socket has those
// ends (it closed already); an error when neither can be asked.
Result<std::optional<uint>> tcpPeerOwner(const TcpEnd &peer, const TcpEnd &local);

// The same from the socket tables alone (tcp, tcp6 in `procNet`), which list
// every socket with its owner's user id.
Result<std::optional<uint>> tcpPeerOwnerInTables(const TcpEnd &peer, const TcpEnd &local, const QByteArray &procNet);

} // namespace tavlora
