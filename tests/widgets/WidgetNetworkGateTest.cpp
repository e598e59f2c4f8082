/*
 * Tests the local proxy that widget pages must go through. It covers parsing of proxy request
 * heads, the credential challenge, and refusal of undeclared targets and bad passes. It also
 * covers the limits on head size, waiting time and connection count, forwarding through the
 * desktop's own proxy, and the rewrite of engine flags that points the engine at the gate. Each
 * fixture test starts a gate that connects upstream directly and records every refused signal as
 * "widget>target". The test then talks to the gate through GateClient sockets, while EchoServer or
 * TcpListener objects on the far side show whether anything got through.
 */
#include "widgets/WidgetNetworkGate.h"

#include "widgets/ProxyRequest.h"
#include "widgets/WidgetEngineFlags.h"
#include "widgets/WidgetPackage.h"

#include "support/LocalListeners.h"
#include "support/WaitUntil.h"
#include "widgets/TestManifest.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Every wait in these tests is capped at this many milliseconds, so a gate that never answers
// fails the check instead of stalling the run.
constexpr int limitMs = 20'000;

// One parsing case: name labels the generated test, head holds the raw bytes given to
// parseProxyRequest, ok says whether parsing must succeed, and expected is compared only when it
// does.
struct HeadCase {
    const char *name;
    QByteArray head;
    bool ok;
    ProxyRequest expected;
};

// Parameterized over HeadCase; each value becomes its own test, named by the function passed to
// INSTANTIATE_TEST_SUITE_P.
class ProxyRequestHeads : public ::testing::TestWithParam<HeadCase> {};

// An HTTPS server stand-in: sends back whatever it gets.
class EchoServer {
public:
    EchoServer()
    {
        // Port 0 lets the system choose a free port, which port() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Loops until nextPendingConnection returns null so no queued connection is left
            // unaccepted; connections lets tests prove that nothing reached this server.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connections += 1;
                // The socket is its own context object, so the echo handler is dropped along with
                // the socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { socket->write(socket->readAll()); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;

private:
    QTcpServer m_server;
};

// The engine's side of one connection to the gate.
class GateClient {
public:
    explicit GateClient(quint16 port)
    {
        // NoProxy keeps any application-wide proxy setting from routing the test's own socket
        // anywhere but the gate.
        socket.setProxy(QNetworkProxy::NoProxy);
        // Everything read piles up in received; takeAnswer later splits one response head off the
        // front.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Writes a CONNECT head; with a pass it adds Basic credentials made of user, a colon and
    // password in base64, the form parseProxyRequest reads back.
    void connectTo(const QString &target, const WidgetNetworkGate::Pass *pass = nullptr)
    {
        QByteArray head = "CONNECT " + target.toLatin1() + " HTTP/1.1\r\nHost: " + target.toLatin1() + "\r\n";
        if (pass)
            head += "Proxy-Authorization: Basic " + (pass->user + u':' + pass->password).toUtf8().toBase64() + "\r\n";
        // The extra CRLF is the blank line that ends the head.
        socket.write(head + "\r\n");
    }
    // A response head counts as complete once its blank line has arrived; nothing after it is
    // awaited.
    bool answered() { return waitUntil([&] { return received.contains("\r\n\r\n"); }, limitMs); }
    bool closed()
    {
        return waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, limitMs);
    }
    QByteArray takeAnswer()
    {
        // Includes the four terminator bytes: for received "HTTP/1.1 200 OK\r\n\r\nxy" the
        // terminator starts at 15, end is 19, and "xy" stays behind as tunnel data. Call only
        // after answered(), or indexOf gives -1 and end is 3.
        const qsizetype end = received.indexOf("\r\n\r\n") + 4;
        const QByteArray answer = received.left(end);
        received.remove(0, end);
        return answer;
    }

    QTcpSocket socket;
    QByteArray received;
};

class WidgetNetworkGateTest : public ::testing::Test {
protected:
    // Each test begins with a gate using default limits; a test that needs other limits calls
    // start again, which replaces the gate.
    WidgetNetworkGateTest() { start({}); }

    void start(WidgetNetworkGate::Limits limits)
    {
        gate = std::make_unique<WidgetNetworkGate>(limits);
        // Direct upstream connections, so only the local servers are reached unless a test
        // installs another resolver.
        gate->setUpstreamProxy([](const QString &, int) { return QNetworkProxy(QNetworkProxy::NoProxy); });
        EXPECT_TRUE(gate->listen().ok());
        // Connected for each new gate. The tests expect an empty widget part when the pass is
        // unknown, revoked or never given.
        QObject::connect(gate.get(), &WidgetNetworkGate::refused, gate.get(),
                         [this](const QString &widget, const QString &target) { refusals.append(widget + u'>' + target); });
    }

    // Admits a widget with id weather, the network permission and one declared origin on the given
    // loopback port, and returns the pass the gate issues for it.
    WidgetNetworkGate::Pass admitWithOrigin(quint16 port)
    {
        WidgetManifest manifest = testManifest(QStringLiteral("weather"), {QStringLiteral("network")});
        manifest.networkOrigins = QStringList{QStringLiteral("https://127.0.0.1:%1").arg(port)};
        return gate->admit(manifest);
    }

    // Target form used both in CONNECT heads and in refusal log entries.
    static QString local(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

    std::unique_ptr<WidgetNetworkGate> gate;
    QStringList refusals;
};

} // namespace

// Every failing case must carry one fixed message, whichever rule the head broke.
TEST_P(ProxyRequestHeads, AreReadOrRefused)
{
    const HeadCase &c = GetParam();
    const Result<ProxyRequest> request = parseProxyRequest(c.head);
    ASSERT_EQ(request.ok(), c.ok);
    if (c.ok)
        EXPECT_EQ(*request, c.expected);
    else
        EXPECT_EQ(request.error().message, QStringLiteral("The request to the network gate is malformed"));
}

// Covers lower-casing of the host, bracketed IPv6 with the brackets dropped, a credentials header
// and scheme matched in any case with padding trimmed, and non-Basic schemes read as no
// credentials. It also covers absolute-form GET with default port 80, and refusal of missing or
// out-of-range ports, unbracketed IPv6, non-HTTP versions, origin-form targets and binary input.
INSTANTIATE_TEST_SUITE_P(
    Heads, ProxyRequestHeads,
    ::testing::Values(
        HeadCase{"Connect", "CONNECT Example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n", true,
                 {"CONNECT", "example.com", 443, {}}},
        HeadCase{"ConnectIPv6", "CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", true, {"CONNECT", "::1", 8443, {}}},
        HeadCase{"Credentials", "CONNECT a.test:443 HTTP/1.1\r\nproxy-authorization:  basic dTpwOnc= \r\n\r\n", true,
                 {"CONNECT", "a.test", 443, "u:p:w"}},
        HeadCase{"OtherAuthorizationIgnored", "CONNECT a.test:443 HTTP/1.1\r\nProxy-Authorization: Digest x\r\n\r\n",
                 true, {"CONNECT", "a.test", 443, {}}},
        HeadCase{"PlainRequest", "GET http://a.test/x HTTP/1.1\r\n\r\n", true, {"GET", "a.test", 80, {}}},
        HeadCase{"NoPort", "CONNECT a.test HTTP/1.1\r\n\r\n", false, {}},
        HeadCase{"PortOutOfRange", "CONNECT a.test:65536 HTTP/1.1\r\n\r\n", false, {}},
        HeadCase{"BareIPv6", "CONNECT ::1:443 HTTP/1.1\r\n\r\n", false, {}},
        HeadCase{"NotHttp", "CONNECT a.test:443 SSH/2\r\n\r\n", false, {}},
        HeadCase{"RelativeTarget", "GET /x HTTP/1.1\r\n\r\n", false, {}},
        HeadCase{"Garbage", "\x16\x03\x01\x02\x00\r\n\r\n", false, {}}),
    [](const ::testing::TestParamInfo<HeadCase> &info) { return std::string(info.param.name); });

// Expects a 407 with a Basic challenge before any upstream connection, then 200 and an unchanged
// tunnel once the same connection repeats CONNECT with the pass.
TEST_F(WidgetNetworkGateTest, ADeclaredOriginOpensAfterThePassIsAskedFor)
{
    EchoServer origin;
    const WidgetNetworkGate::Pass pass = admitWithOrigin(origin.port());
    GateClient client(gate->port());

    // As the engine does: first without credentials, then again with the
    // page's pass on the same connection.
    client.connectTo(local(origin.port()));
    ASSERT_TRUE(client.answered());
    const QByteArray challenge = client.takeAnswer();
    EXPECT_TRUE(challenge.startsWith("HTTP/1.1 407 ")) << challenge.toStdString();
    EXPECT_TRUE(challenge.contains("Proxy-Authenticate: Basic realm=")) << challenge.toStdString();
    // Zero here proves the gate does not dial the origin before it has credentials.
    EXPECT_EQ(origin.connections, 0);

    client.connectTo(local(origin.port()), &pass);
    ASSERT_TRUE(client.answered());
    // Exact match: the 200 head carries no extra headers, so tunnel bytes follow straight after
    // it.
    EXPECT_EQ(client.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    client.socket.write("hello through the tunnel");
    // The echo returns bytes unchanged, so equality shows the tunnel adds and drops nothing in
    // either direction.
    EXPECT_TRUE(waitUntil([&] { return client.received == "hello through the tunnel"; }, limitMs))
        << client.received.toStdString();
    EXPECT_EQ(origin.connections, 1);
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(u' ').toStdString();
}

// Every refusal must answer 403, close the connection and log exactly one entry; the revoked,
// unknown and plain-http cases log no widget name.
TEST_F(WidgetNetworkGateTest, EverythingElseIsRefusedAndNamed)
{
    TcpListener other;
    EchoServer declared;
    const WidgetNetworkGate::Pass pass = admitWithOrigin(declared.port());
    // A second pass for the same manifest is revoked at once, while the first pass stays usable in
    // the other cases, so revocation applies to one pass only.
    const WidgetNetworkGate::Pass revoked = admitWithOrigin(declared.port());
    gate->revoke(revoked);
    const WidgetNetworkGate::Pass unknown{QStringLiteral("made"), QStringLiteral("up")};

    struct Refusal {
        const char *name;
        QByteArray head;
        QString logged;
    };
    const auto connect = [](const QString &target, const WidgetNetworkGate::Pass &p) -> QByteArray {
        return "CONNECT " + target.toLatin1() + " HTTP/1.1\r\nProxy-Authorization: Basic "
               + (p.user + u':' + p.password).toUtf8().toBase64() + "\r\n\r\n";
    };
    const QList<Refusal> refusalCases = {
        {"undeclared port", connect(local(other.port()), pass), QStringLiteral("weather>") + local(other.port())},
        {"undeclared host", connect(QStringLiteral("localhost:%1").arg(declared.port()), pass),
         QStringLiteral("weather>localhost:%1").arg(declared.port())},
        {"revoked pass", connect(local(declared.port()), revoked), u'>' + local(declared.port())},
        {"unknown pass", connect(local(other.port()), unknown), u'>' + local(other.port())},
        {"plain http", "GET http://127.0.0.1:" + QByteArray::number(other.port()) + "/ HTTP/1.1\r\n\r\n",
         u'>' + local(other.port())},
    };
    for (const Refusal &refusal : refusalCases) {
        SCOPED_TRACE(refusal.name);
        // Cleared for each case so the comparison counts only that case's log entries.
        refusals.clear();
        GateClient client(gate->port());
        client.socket.write(refusal.head);
        ASSERT_TRUE(client.answered());
        EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 403 "));
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(refusals, QStringList{refusal.logged});
    }
    // No refused case, of any kind, may reach either listener.
    EXPECT_TRUE(other.heard.isEmpty()) << other.heard.join(u' ').toStdString();
    EXPECT_EQ(declared.connections, 0);
}

// A client that drops the connection after the 407 challenge still causes a refusal, logged with
// an empty widget part and the requested target.
TEST_F(WidgetNetworkGateTest, AConnectionThatNeverGivesThePassIsLoggedWithItsTarget)
{
    TcpListener target;
    {
        GateClient client(gate->port());
        client.connectTo(local(target.port()));
        ASSERT_TRUE(client.answered());
        EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 407 "));
    }
    // The entry may arrive only after the client has gone, so it is awaited rather than checked at
    // once.
    EXPECT_TRUE(waitUntil([&] { return !refusals.isEmpty(); }, limitMs));
    EXPECT_EQ(refusals, QStringList{u'>' + local(target.port())});
    EXPECT_TRUE(target.heard.isEmpty());
}

// An oversized head gets 431 and a close, a client that sends nothing is closed after
// headTimeoutMs, and a connection beyond the count is closed without any answer.
TEST_F(WidgetNetworkGateTest, IsBoundedInHeadSizeTimeAndConnections)
{
    WidgetNetworkGate::Limits limits;
    limits.headBytes = 1024;
    limits.connections = 2;
    limits.headTimeoutMs = 200;
    start(limits);

    GateClient oversized(gate->port());
    // 2048 filler bytes and no blank line, so the head passes 1024 bytes before it could end.
    oversized.socket.write("CONNECT a.test:443 HTTP/1.1\r\nX-Filler: " + QByteArray(2048, 'x'));
    ASSERT_TRUE(oversized.answered());
    EXPECT_TRUE(oversized.takeAnswer().startsWith("HTTP/1.1 431 "));
    EXPECT_TRUE(oversized.closed());

    // Never writes, so only the 200 ms head timeout can close it.
    GateClient silent(gate->port());
    EXPECT_TRUE(silent.closed());

    GateClient first(gate->port());
    GateClient second(gate->port());
    // Waiting for second to connect makes sure both allowed connections are open before third
    // arrives.
    ASSERT_TRUE(waitUntil([&] { return second.socket.state() == QAbstractSocket::ConnectedState; }, limitMs));
    GateClient third(gate->port());
    EXPECT_TRUE(third.closed());
    // No bytes at all: a connection over the count gets no status line.
    EXPECT_TRUE(third.received.isEmpty());
}

// With an upstream HTTP proxy set, the gate forwards the CONNECT for the declared target to that
// proxy instead of dialing it.
TEST_F(WidgetNetworkGateTest, AnAllowedTunnelGoesOnThroughTheDesktopsProxy)
{
    TcpListener desktopProxy;
    gate->setUpstreamProxy([&desktopProxy](const QString &, int) {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), desktopProxy.port());
    });
    const quint16 declaredPort = 9;   // never reached: the desktop's proxy is asked instead
    const WidgetNetworkGate::Pass pass = admitWithOrigin(declaredPort);
    GateClient client(gate->port());
    client.connectTo(local(declaredPort), &pass);

    // The check reads the second recorded entry, which must begin with the forwarded CONNECT line
    // for the declared target.
    ASSERT_TRUE(waitUntil([&] { return desktopProxy.heard.size() >= 2; }, limitMs));
    EXPECT_TRUE(desktopProxy.heard[1].startsWith(QStringLiteral("CONNECT 127.0.0.1:9 "))) << desktopProxy.heard[1].toStdString();
}

// The included artwork widget's pass opens its image host, and only that,
// through the desktop's proxy.
TEST_F(WidgetNetworkGateTest, SpotifyArtworkReachesItsImageHost)
{
    // Reads the package shipped in the resources folder, with the bundled flag set.
    const Result<WidgetPackage> artwork =
        WidgetPackage::read(QStringLiteral(TAVLORA_RESOURCES_DIR "/Widgets/spotify-artwork.vornwidget"), true);
    ASSERT_TRUE(artwork.ok()) << artwork.error().message.toStdString();
    TcpListener desktopProxy;
    gate->setUpstreamProxy([&desktopProxy](const QString &, int) {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), desktopProxy.port());
    });
    // The pass comes from the package's own manifest; the test adds no origins.
    const WidgetNetworkGate::Pass pass = gate->admit(artwork->manifest);

    GateClient elsewhere(gate->port());
    elsewhere.connectTo(QStringLiteral("open.spotify.com:443"), &pass);
    ASSERT_TRUE(elsewhere.answered());
    // A host outside the manifest's origins is refused even with the widget's valid pass.
    EXPECT_TRUE(elsewhere.takeAnswer().startsWith("HTTP/1.1 403 "));

    GateClient images(gate->port());
    images.connectTo(QStringLiteral("i.scdn.co:443"), &pass);
    ASSERT_TRUE(waitUntil([&] { return desktopProxy.heard.size() >= 2; }, limitMs));
    EXPECT_TRUE(desktopProxy.heard[1].startsWith(QStringLiteral("CONNECT i.scdn.co:443 "))) << desktopProxy.heard[1].toStdString();
    // Only the refused host is logged, under the widget's id; the allowed host leaves no entry.
    EXPECT_EQ(refusals, QStringList{QStringLiteral("spotify-artwork>open.spotify.com:443")});
}

// withWidgetEngineProxy drops every existing proxy flag, both bare switches and ones with values,
// and keeps other flags in order. It then appends the gate's address and the bypass rule
// <-loopback>, which in Chromium's syntax stops loopback addresses from skipping the proxy.
TEST(WidgetEngineProxy, PointsTheEngineAtTheGateOnly)
{
    EXPECT_EQ(withWidgetEngineProxy("--disable-gpu", 4242),
              "--disable-gpu --proxy-server=http://127.0.0.1:4242 --proxy-bypass-list=<-loopback>");
    EXPECT_EQ(withWidgetEngineProxy("--proxy-server=socks5://h:1 --no-proxy-server --proxy-pac-url=x --proxy-auto-detect "
                                    "--proxy-bypass-list=*  --js-flags=--a",
                                    1),
              "--js-flags=--a --proxy-server=http://127.0.0.1:1 --proxy-bypass-list=<-loopback>");
}
