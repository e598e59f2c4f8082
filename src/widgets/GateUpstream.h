#pragma once

#include "widgets/WidgetRequestPolicy.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QThreadPool>

#include <functional>

namespace tavlora {

// Where a tunnel to host:port goes on.
struct UpstreamRoute {
    enum class Outcome {
        viaProxy,       // through the desktop's proxy, which looks the name up itself
        direct,         // straight to `addresses`, in turn
        unknownName,    // the name leads nowhere
        thisComputer,   // an address is this computer's, and the widget did not declare it
    };
    Outcome outcome = Outcome::unknownName;
    QNetworkProxy proxy = QNetworkProxy::NoProxy;
    QList<QHostAddress> addresses;   // checked, every one
};

// Finds the way on for the gate's tunnels, off the main thread: the desktop's
// proxy (libproxy may fetch and run a PAC file) and, without one, the
// target's addresses, each checked before any is tried, so that a name that
// changes its answers gets no second look-up between check and connection.
class GateUpstream {
public:
    // Called on a worker thread.
    using ProxyLookup = std::function<QNetworkProxy(const QString &host, int port)>;
    using NameLookup = std::function<QList<QHostAddress>(const QString &host)>;
    using OwnAddresses = std::function<QList<QHostAddress>()>;

    GateUpstream();
    ~GateUpstream();
    GateUpstream(const GateUpstream &) = delete;
    GateUpstream &operator=(const GateUpstream &) = delete;

    void setProxyLookup(ProxyLookup lookup) { m_proxyLookup = std::move(lookup); }
    void setNameLookup(NameLookup lookup) { m_nameLookup = std::move(lookup); }
    void setOwnAddresses(OwnAddresses addresses) { m_ownAddresses = std::move(addresses); }

    // Finds the route to host:port for a widget held to `policy`, and hands
    // it to `done` on the main thread, unless `receiver` is gone by then.
    void find(const QString &host, int port, const WidgetRequestPolicy &policy, QObject *receiver,
              std::function<void(const UpstreamRoute &)> done);

private:
    ProxyLookup m_proxyLookup;
    NameLookup m_nameLookup;
    OwnAddresses m_ownAddresses;
    // libproxy answers one query at a time and a name may be slow to look
    // up: the application's shared pool must not wait on either.
    QThreadPool m_lookups;
};

// Whether `address` is this computer, whatever the spelling: 127/8, ::1,
// 0.0.0.0 and ::, and any address in `own` (its interfaces' addresses), also
// as IPv4-mapped IPv6 addresses.
bool isThisComputer(const QHostAddress &address, const QList<QHostAddress> &own = {});

// Every address of this computer's network interfaces.
QList<QHostAddress> thisComputersAddresses();

// The desktop's proxy for an HTTPS connection to host:port, or none.
QNetworkProxy desktopProxyFor(const QString &host, int port);

} // namespace tavlora
