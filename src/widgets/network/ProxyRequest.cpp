/*
 * Reads the head of a request sent to the network gate into its method, host, port and decoded
 * Basic credentials, and finds where such a head ends in a buffer. The method picks how the target
 * is read: an authority for CONNECT, an absolute URL for any other method. Of the headers, only
 * Proxy-Authorization is read. Every failure returns the same malformed error.
 */
#include "widgets/network/ProxyRequest.h"

#include <QList>
#include <QUrl>

namespace tavlora {

namespace {

constexpr QByteArrayView headEnd = "\r\n\r\n";

Error malformed()
{
    return Error{QStringLiteral("The request to the network gate is malformed")};
}

// "host:port" or "[v6]:port", as a CONNECT line carries it.
bool readAuthority(const QByteArray &authority, ProxyRequest &request)
{
    // Splitting at the last colon lets "[::1]:443" split at the port. A colon at index 0 or none
    // at all means there is no host.
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon <= 0)
        return false;
    QByteArray host = authority.left(colon);
    if (host.startsWith('[')) {
        if (!host.endsWith(']'))
            return false;
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(':')) {
        return false;
    }
    bool number = false;
    const int port = authority.mid(colon + 1).toInt(&number);
    // An empty port ("host:") or one with letters fails toInt; the port must also fall within 1 to
    // 65535.
    if (host.isEmpty() || !number || port < 1 || port > 65535)
        return false;
    request.host = QString::fromLatin1(host).toLower();
    request.port = port;
    return true;
}

bool readAbsoluteUrl(const QByteArray &target, ProxyRequest &request)
{
    const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    request.host = url.host(QUrl::FullyEncoded).toLower();
    request.port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return true;
}

QByteArray basicCredentials(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
    // The scheme name is matched case-insensitively; any scheme but Basic leaves the credentials
    // empty.
    if (!trimmed.left(6).toLower().startsWith("basic "))
        return {};
    return QByteArray::fromBase64(trimmed.mid(6).trimmed());
}

} // namespace

QString ProxyRequest::target() const
{
    // A host with a colon is IPv6 and gets its brackets back: "::1" on 443 gives "[::1]:443".
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

qsizetype proxyRequestHeadEnd(const QByteArray &buffer)
{
    const qsizetype at = buffer.indexOf(headEnd);
    return at < 0 ? -1 : at + headEnd.size();
}

Result<ProxyRequest> parseProxyRequest(const QByteArray &head)
{
    // Each line is split at '\n' and trimmed (or its header name and value are), so CRLF and bare
    // LF endings both read.
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> words = lines.takeFirst().trimmed().split(' ');
    // Exactly three words are required; a doubled space yields an empty word and fails the count.
    if (words.size() != 3 || !words[2].startsWith("HTTP/1.") || words[0].isEmpty())
        return malformed();
    ProxyRequest request;
    request.method = words[0];
    const bool read = request.method == "CONNECT" ? readAuthority(words[1], request)
                                                  : readAbsoluteUrl(words[1], request);
    if (!read)
        return malformed();
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // Each matching header overwrites the last, so the final Proxy-Authorization wins.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
            request.credentials = basicCredentials(line.mid(colon + 1));
    }
    return request;
}

} // namespace tavlora
