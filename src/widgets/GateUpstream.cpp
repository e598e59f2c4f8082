/*
 * Finds the way on for a tunnel on a thread pool of its own: each find() task asks for the
 * desktop's proxy and, without one, resolves the host and checks each address against this
 * computer's, then hands the route back through the application object's event loop. The three
 * lookups are std::function members copied into each task, so a setter called later does not
 * change a task already queued. isThisComputer() compares addresses with IPv4 mapping and scope
 * IDs removed.
 */
#include "widgets/GateUpstream.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace tavlora {

namespace {

QUrl httpsUrl(const QString &host, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    return url;
}

QHostAddress unmapped(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

QList<QHostAddress> lookUp(const QString &host)
{
    const QHostInfo found = QHostInfo::fromName(host);
    // A failed look-up gives an empty list, which find() turns into unknownName.
    return found.error() == QHostInfo::NoError ? found.addresses() : QList<QHostAddress>();
}

} // namespace

bool isThisComputer(const QHostAddress &address, const QList<QHostAddress> &own)
{
    const QHostAddress plain = unmapped(address);
    if (plain.isLoopback() || plain == QHostAddress(QHostAddress::AnyIPv4) || plain == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    return std::any_of(own.cbegin(), own.cend(), [&](const QHostAddress &mine) {
        // An interface's link-local address carries its scope; the target's may not.
        QHostAddress bare = unmapped(mine);
        bare.setScopeId(QString());
        QHostAddress target = plain;
        target.setScopeId(QString());
        return bare == target;
    });
}

QList<QHostAddress> thisComputersAddresses()
{
    return QNetworkInterface::allAddresses();
}

QNetworkProxy desktopProxyFor(const QString &host, int port)
{
    // A NoProxy entry ends the search with no proxy; types other than HTTP and SOCKS5 are skipped.
    // [NoProxy, HttpProxy] gives no proxy; [FtpCachingProxy, HttpProxy] gives the HTTP proxy.
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(httpsUrl(host, port)))) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            break;
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
    }
    return QNetworkProxy::NoProxy;
}

GateUpstream::GateUpstream()
    : m_proxyLookup(&desktopProxyFor)
    , m_nameLookup(&lookUp)
    , m_ownAddresses(&thisComputersAddresses)
{
    m_lookups.setMaxThreadCount(4);
}

GateUpstream::~GateUpstream()
{
    // Queued lookups are dropped and running ones waited for, so the destructor never returns
    // while a task runs.
    m_lookups.clear();
    m_lookups.waitForDone();
}

void GateUpstream::find(const QString &host, int port, const WidgetRequestPolicy &policy, QObject *receiver,
                        std::function<void(const UpstreamRoute &)> done)
{
    // Everything the task uses is captured by value; the receiver only as a QPointer.
    m_lookups.start([proxyLookup = m_proxyLookup, nameLookup = m_nameLookup, ownAddresses = m_ownAddresses, host,
                     port, policy, receiver = QPointer<QObject>(receiver), done = std::move(done)] {
        UpstreamRoute route;
        route.proxy = proxyLookup(host, port);
        if (route.proxy.type() != QNetworkProxy::NoProxy) {
            route.outcome = UpstreamRoute::Outcome::viaProxy;
        } else {
            const QHostAddress literal(host);
            // A literal address skips the name look-up.
            route.addresses = literal.isNull() ? nameLookup(host) : QList<QHostAddress>{literal};
            const QList<QHostAddress> own = ownAddresses();
            const bool undeclaredHere = std::any_of(route.addresses.cbegin(), route.addresses.cend(), [&](const QHostAddress &a) {
                return isThisComputer(a, own) && !policy.allows(httpsUrl(unmapped(a).toString(), port));
            });
            // An empty list is unknownName before any other check.
            route.outcome = route.addresses.isEmpty() ? UpstreamRoute::Outcome::unknownName
                            : undeclaredHere          ? UpstreamRoute::Outcome::thisComputer
                                                      : UpstreamRoute::Outcome::direct;
        }
        // Back on the main thread; the receiver is only looked at there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, route] {
                if (receiver)
                    done(route);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavlora
