#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlora {

// The head of a request the web engine sends to its proxy: the request line
// and the one header the gate reads.
struct ProxyRequest {
    QByteArray method;        // "CONNECT" for a tunnel
    QString host;             // as the engine wrote it, without brackets
    int port = 0;
    QByteArray credentials;   // "user:password" of a Basic Proxy-Authorization, decoded

    // "host:port", with brackets around an IPv6 address.
    QString target() const;
    bool operator==(const ProxyRequest &) const = default;
};

// Reads a request head, everything before the blank line. A request line that
// is not "METHOD TARGET HTTP/1.x" is an error; so is a CONNECT target without
// a port. For other methods the target is an absolute URL, read for the log.
Result<ProxyRequest> parseProxyRequest(const QByteArray &head);

// Where a head ends in `buffer` (the index just past its blank line), or -1.
qsizetype proxyRequestHeadEnd(const QByteArray &buffer);

} // namespace tavlora
