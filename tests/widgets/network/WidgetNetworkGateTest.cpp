#include "widgets/network/WidgetNetworkGate.h"

#include "widgets/network/ProxyRequest.h"
#include "widgets/network/WidgetEngineFlags.h"
#include "widgets/WidgetPackage.h"

#include "support/LocalListeners.h"
#include "support/ManualTime.h"
#include "support/MessageCapture.h"
#include "support/PrivateNetwork.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "widgets/TestManifest.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

constexpr int limitMs = conditionLimitMs;

struct HeadCase {
    const char *name;
    QByteArray head;
    bool ok;
    ProxyRequest expected;
};

class ProxyRequestHeads : public ::testing::TestWithParam<HeadCase> {};

// An HTTPS server stand-in: sends back whatever it gets.
class EchoServer {
public:
    EchoServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connections += 1;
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
        socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void connectTo(const QString &target, const WidgetNetworkGate::Pass *pass = nullptr)
    {
        QByteArray head = "CONNECT " + target.toLatin1() + " HTTP/1.1\r\nHost: " + target.toLatin1() + "\r\n";
        if (pass)
            head += "Proxy-Authorization: Basic " + (pass->user + u':' + pass->password).toUtf8().toBase64() + "\r\n";
        socket.write(head + "\r\n");
    }
    bool answered() { return waitUntil([&] { return received.contains("\r\n\r\n"); }, limitMs); }
    bool closed()
    {
        return waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, limitMs);
    }
    QByteArray takeAnswer()
    {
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
    WidgetNetworkGateTest() { start({}); }

    void start(WidgetNetworkGate::Limits limits)
    {
        gate = std::make_unique<WidgetNetworkGate>(limits);
        gate->setUpstreamProxy([](const QString &, int) { return QNetworkProxy(QNetworkProxy::NoProxy); });
        EXPECT_TRUE(gate->listen().ok());
        QObject::connect(gate.get(), &WidgetNetworkGate::refused, gate.get(),
                         [this](const QString &widget, const QString &target) { refusals.append(widget + u'>' + target); });
    }

    WidgetNetworkGate::Pass admitWithOrigin(quint16 port, const QString &id = QStringLiteral("weather"),
                                            const QString &host = QStringLiteral("127.0.0.1"))
    {
        WidgetManifest manifest = testManifest(id, {QStringLiteral("network")});
        manifest.networkOrigins = QStringList{QStringLiteral("https://%1:%2").arg(host).arg(port)};
        return gate->admit(manifest);
    }

    static QString local(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

    ManualTime time;   // outlives the gate, which may have a task with it
    std::unique_ptr<WidgetNetworkGate> gate;
    QStringList refusals;
};

} // namespace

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
    EXPECT_EQ(origin.connections, 0);

    client.connectTo(local(origin.port()), &pass);
    ASSERT_TRUE(client.answered());
    EXPECT_EQ(client.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    client.socket.write("hello through the tunnel");
    EXPECT_TRUE(waitUntil([&] { return client.received == "hello through the tunnel"; }, limitMs))
        << client.received.toStdString();
    EXPECT_EQ(origin.connections, 1);
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(u' ').toStdString();
}

TEST_F(WidgetNetworkGateTest, EverythingElseIsRefusedAndNamed)
{
    TcpListener other;
    EchoServer declared;
    const WidgetNetworkGate::Pass pass = admitWithOrigin(declared.port());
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
        refusals.clear();
        GateClient client(gate->port());
        client.socket.write(refusal.head);
        ASSERT_TRUE(client.answered());
        EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 403 "));
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(refusals, QStringList{refusal.logged});
    }
    EXPECT_TRUE(other.heard.isEmpty()) << other.heard.join(u' ').toStdString();
    EXPECT_EQ(declared.connections, 0);
}

TEST_F(WidgetNetworkGateTest, AConnectionThatNeverGivesThePassIsLoggedWithItsTarget)
{
    TcpListener target;
    {
        GateClient client(gate->port());
        client.connectTo(local(target.port()));
        ASSERT_TRUE(client.answered());
        EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 407 "));
    }
    EXPECT_TRUE(waitUntil([&] { return !refusals.isEmpty(); }, limitMs));
    EXPECT_EQ(refusals, QStringList{u'>' + local(target.port())});
    EXPECT_TRUE(target.heard.isEmpty());
}

TEST_F(WidgetNetworkGateTest, IsBoundedInHeadSizeTimeAndConnections)
{
    WidgetNetworkGate::Limits limits;
    limits.headBytes = 1024;
    limits.connections = 2;
    limits.headTimeoutMs = 200;
    start(limits);

    GateClient oversized(gate->port());
    oversized.socket.write("CONNECT a.test:443 HTTP/1.1\r\nX-Filler: " + QByteArray(2048, 'x'));
    ASSERT_TRUE(oversized.answered());
    EXPECT_TRUE(oversized.takeAnswer().startsWith("HTTP/1.1 431 "));
    EXPECT_TRUE(oversized.closed());

    GateClient silent(gate->port());
    EXPECT_TRUE(silent.closed());

    GateClient first(gate->port());
    GateClient second(gate->port());
    ASSERT_TRUE(waitUntil([&] { return second.socket.state() == QAbstractSocket::ConnectedState; }, limitMs));
    GateClient third(gate->port());
    EXPECT_TRUE(third.closed());
    EXPECT_TRUE(third.received.isEmpty());
}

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

    ASSERT_TRUE(waitUntil([&] { return desktopProxy.heard.size() >= 2; }, limitMs));
    EXPECT_TRUE(desktopProxy.heard[1].startsWith(QStringLiteral("CONNECT 127.0.0.1:9 "))) << desktopProxy.heard[1].toStdString();
}

// The included artwork widget's pass opens its image host, and only that,
// through the desktop's proxy.
TEST_F(WidgetNetworkGateTest, SpotifyArtworkReachesItsImageHost)
{
    const Result<WidgetPackage> artwork =
        WidgetPackage::read(QStringLiteral(TAVLORA_RESOURCES_DIR "/Widgets/spotify-artwork.vornwidget"), true);
    ASSERT_TRUE(artwork.ok()) << artwork.error().message.toStdString();
    TcpListener desktopProxy;
    gate->setUpstreamProxy([&desktopProxy](const QString &, int) {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), desktopProxy.port());
    });
    const WidgetNetworkGate::Pass pass = gate->admit(artwork->manifest);

    GateClient elsewhere(gate->port());
    elsewhere.connectTo(QStringLiteral("open.spotify.com:443"), &pass);
    ASSERT_TRUE(elsewhere.answered());
    EXPECT_TRUE(elsewhere.takeAnswer().startsWith("HTTP/1.1 403 "));

    GateClient images(gate->port());
    images.connectTo(QStringLiteral("i.scdn.co:443"), &pass);
    ASSERT_TRUE(waitUntil([&] { return desktopProxy.heard.size() >= 2; }, limitMs));
    EXPECT_TRUE(desktopProxy.heard[1].startsWith(QStringLiteral("CONNECT i.scdn.co:443 "))) << desktopProxy.heard[1].toStdString();
    EXPECT_EQ(refusals, QStringList{QStringLiteral("spotify-artwork>open.spotify.com:443")});
}

TEST(WidgetEngineProxy, PointsTheEngineAtTheGateOnly)
{
    EXPECT_EQ(withWidgetEngineProxy("--disable-gpu", 4242).flags,
              "--disable-gpu --proxy-server=http://127.0.0.1:4242 --proxy-bypass-list=<-loopback>");
    EXPECT_EQ(withWidgetEngineProxy("--proxy-server=socks5://h:1 --no-proxy-server --proxy-pac-url=x --proxy-auto-detect "
                                    "--proxy-bypass-list=*  --js-flags=--a",
                                    1).flags,
              "--proxy-server=http://127.0.0.1:1 --proxy-bypass-list=<-loopback> --js-flags=--a");
}

namespace {

// Hundreds of connections below, each with both its ends in this process.
void allowManyOpenFiles()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = std::max(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A local program that holds as many connections to the gate as it can,
// none with a pass: every second each asks again, or connects anew once the
// gate closed it.
class PasslessCrowd {
public:
    PasslessCrowd(quint16 port, int size)
        : m_port(port)
        , m_clients(size)
    {
        askAll();
        m_timer.callOnTimeout([this] { askAll(); });
        m_timer.start(1000);
    }
    int rounds = 0;

private:
    void askAll()
    {
        for (std::unique_ptr<GateClient> &client : m_clients) {
            if (!client || client->socket.state() == QAbstractSocket::UnconnectedState)
                client = std::make_unique<GateClient>(m_port);
            client->connectTo(QStringLiteral("192.0.2.1:443"));
        }
        rounds += 1;
    }

    quint16 m_port;
    std::vector<std::unique_ptr<GateClient>> m_clients;
    QTimer m_timer;
};

bool isAnswered(const GateClient &client, const char *status)
{
    return client.received.startsWith(QByteArray("HTTP/1.1 ").append(status));
}

} // namespace

TEST_F(WidgetNetworkGateTest, ANewConnectionTakesThePlaceOfTheOldestWithoutAPass)
{
    WidgetNetworkGate::Limits limits;
    limits.passlessConnections = 2;
    start(limits);
    GateClient oldest(gate->port());
    oldest.connectTo(QStringLiteral("192.0.2.1:443"));
    ASSERT_TRUE(oldest.answered());
    GateClient older(gate->port());
    ASSERT_TRUE(waitUntil([&] { return older.socket.state() == QAbstractSocket::ConnectedState; }, limitMs));

    GateClient newest(gate->port());
    newest.connectTo(QStringLiteral("192.0.2.1:443"));
    EXPECT_TRUE(oldest.closed());
    ASSERT_TRUE(newest.answered());
    EXPECT_TRUE(newest.takeAnswer().startsWith("HTTP/1.1 407 "));
    EXPECT_EQ(older.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(WidgetNetworkGateTest, AConnectionAskedTwiceWithoutAPassIsClosed)
{
    TcpListener target;
    GateClient client(gate->port());
    client.connectTo(local(target.port()));
    ASSERT_TRUE(client.answered());
    EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 407 "));

    client.connectTo(local(target.port()));
    ASSERT_TRUE(client.answered());
    EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 403 "));
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(refusals, QStringList{u'>' + local(target.port())});
}

// Ten places, two of them for connections without a pass: of the other
// eight, the first widget holds at most a half, the next a half of the rest.
// A widget's placed copies share its half.
TEST_F(WidgetNetworkGateTest, AWidgetHoldsOnlyItsShareOfThePlacesWithAllItsCopies)
{
    WidgetNetworkGate::Limits limits;
    limits.connections = 10;
    limits.passlessConnections = 2;
    limits.passShare = 2;
    start(limits);
    EchoServer origin;
    const WidgetNetworkGate::Pass first = admitWithOrigin(origin.port());
    const WidgetNetworkGate::Pass copy = admitWithOrigin(origin.port());
    const WidgetNetworkGate::Pass second = admitWithOrigin(origin.port(), QStringLiteral("news"));

    const auto open = [&](const WidgetNetworkGate::Pass &pass, int count, std::vector<std::unique_ptr<GateClient>> &clients) {
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<GateClient>(gate->port()));
            clients.back()->connectTo(local(origin.port()), &pass);
            // One after the other: the two places without a pass are not the limit here.
            EXPECT_TRUE(clients.back()->answered());
        }
        QList<QByteArray> statuses;
        for (const std::unique_ptr<GateClient> &client : clients)
            statuses.append(client->received.left(12));
        return statuses;
    };
    std::vector<std::unique_ptr<GateClient>> firstClients;
    std::vector<std::unique_ptr<GateClient>> copyClients;
    std::vector<std::unique_ptr<GateClient>> secondClients;
    const QList<QByteArray> ok(4, "HTTP/1.1 200");
    EXPECT_EQ(open(first, 3, firstClients), ok.mid(0, 3));
    EXPECT_EQ(open(copy, 3, copyClients), ok.mid(0, 1) + QList<QByteArray>(2, "HTTP/1.1 503"));
    EXPECT_EQ(open(second, 6, secondClients), ok.mid(0, 2) + QList<QByteArray>(4, "HTTP/1.1 503"));

    // A place given back is a place to take again.
    firstClients.front()->socket.abort();
    std::vector<std::unique_ptr<GateClient>> again;
    ASSERT_TRUE(waitUntil([&] {
        again.push_back(std::make_unique<GateClient>(gate->port()));
        again.back()->connectTo(local(origin.port()), &second);
        return again.back()->answered() && isAnswered(*again.back(), "200");
    }, limitMs));
}

class WidgetCopiesAtTheGate : public WidgetNetworkGateTest, public ::testing::WithParamInterface<int> {};

TEST_P(WidgetCopiesAtTheGate, NeitherALocalCrowdNorOneWidgetsCopiesKeepAnotherWidgetOut)
{
    allowManyOpenFiles();
    PasslessCrowd crowd(gate->port(), 300);
    ASSERT_TRUE(waitUntil([&] { return crowd.rounds >= 3; }, limitMs));

    // Placed copies of one widget, each holding all it can.
    const int copyCount = GetParam();
    EchoServer copiesOrigin;
    std::vector<WidgetNetworkGate::Pass> copies;
    std::vector<std::vector<std::unique_ptr<GateClient>>> held(copyCount);
    for (int i = 0; i < copyCount; ++i)
        copies.push_back(admitWithOrigin(copiesOrigin.port(), QStringLiteral("clock")));
    // Each opens connections until the gate says the widget holds its share;
    // one that the crowd pushed out before it got an answer is opened again.
    constexpr int triesPerCopy = 100;
    std::vector<int> tries(copyCount, 0);
    // The share is the widget's: once one copy is turned away, all are.
    bool full = false;
    const auto holdAll = [&] {
        bool settled = true;
        for (int i = 0; i < copyCount; ++i) {
            bool waiting = false;
            for (std::unique_ptr<GateClient> &client : held[i]) {
                full = full || isAnswered(*client, "503");
                if (!client->received.isEmpty())
                    continue;
                if (client->socket.state() == QAbstractSocket::UnconnectedState && tries[i] < triesPerCopy) {
                    client = std::make_unique<GateClient>(gate->port());
                    client->connectTo(local(copiesOrigin.port()), &copies[i]);
                    tries[i] += 1;
                }
                waiting = waiting || client->socket.state() != QAbstractSocket::UnconnectedState;
            }
            if (!full && tries[i] < triesPerCopy) {
                held[i].push_back(std::make_unique<GateClient>(gate->port()));
                held[i].back()->connectTo(local(copiesOrigin.port()), &copies[i]);
                tries[i] += 1;
                waiting = true;
            }
            settled = settled && !waiting;
        }
        return settled;
    };
    ASSERT_TRUE(waitUntil(holdAll, limitMs));
    int holding = 0;
    for (const auto &clients : held)
        holding += int(std::count_if(clients.begin(), clients.end(), [](const auto &c) { return isAnswered(*c, "200"); }));
    // All copies together hold one widget's share.
    const WidgetNetworkGate::Limits &limits = gate->limits();
    EXPECT_GT(holding, 8);
    EXPECT_LE(holding, (limits.connections - limits.passlessConnections) / limits.passShare);

    // Another widget's new origin, as the engine reaches it: asked for the
    // pass first. A try the crowd pushed out is tried again.
    TcpListener newOrigin;
    const WidgetNetworkGate::Pass other = admitWithOrigin(newOrigin.port(), QStringLiteral("news"));
    std::unique_ptr<GateClient> attempt;
    int attempts = 0;
    EXPECT_TRUE(waitUntil([&] {
        if (newOrigin.connections() > 0)
            return true;
        if (!attempt || attempt->socket.state() == QAbstractSocket::UnconnectedState) {
            attempt = std::make_unique<GateClient>(gate->port());
            attempt->connectTo(local(newOrigin.port()));
            attempts += 1;
        } else if (isAnswered(*attempt, "407")) {
            attempt->received.clear();
            attempt->connectTo(local(newOrigin.port()), &other);
        }
        return false;
    }, limitMs)) << attempts << " tries";
}

INSTANTIATE_TEST_SUITE_P(Copies, WidgetCopiesAtTheGate, ::testing::Values(17, 96));

TEST_F(WidgetNetworkGateTest, RevokingAPassClosesTheTunnelsItOpened)
{
    EchoServer origin;
    const WidgetNetworkGate::Pass pass = admitWithOrigin(origin.port());
    GateClient client(gate->port());
    client.connectTo(local(origin.port()), &pass);
    ASSERT_TRUE(client.answered());
    ASSERT_EQ(client.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    client.socket.write("before");
    ASSERT_TRUE(waitUntil([&] { return client.received == "before"; }, limitMs));

    gate->revoke(pass);
    EXPECT_TRUE(client.closed());
}

TEST_F(WidgetNetworkGateTest, TheDesktopsProxyIsAskedOffTheMainThread)
{
    std::atomic<QThread *> askedOn = nullptr;
    gate->setUpstreamProxy([&askedOn](const QString &, int) {
        askedOn = QThread::currentThread();
        return QNetworkProxy(QNetworkProxy::NoProxy);
    });
    EchoServer origin;
    const WidgetNetworkGate::Pass pass = admitWithOrigin(origin.port());
    GateClient client(gate->port());
    client.connectTo(local(origin.port()), &pass);
    ASSERT_TRUE(client.answered());
    EXPECT_EQ(client.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    ASSERT_NE(askedOn.load(), nullptr);
    EXPECT_NE(askedOn.load(), QThread::currentThread());
}

TEST_F(WidgetNetworkGateTest, ADeclaredNameThatLeadsToThisComputerIsRefused)
{
    TcpListener service;
    const WidgetNetworkGate::Pass byName = admitWithOrigin(service.port(), QStringLiteral("weather"),
                                                           QStringLiteral("localhost"));
    GateClient refused(gate->port());
    refused.connectTo(QStringLiteral("localhost:%1").arg(service.port()), &byName);
    ASSERT_TRUE(refused.answered());
    EXPECT_TRUE(refused.takeAnswer().startsWith("HTTP/1.1 403 "));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("weather>localhost:%1").arg(service.port())});

    const WidgetNetworkGate::Pass byAddress = admitWithOrigin(service.port());
    GateClient reached(gate->port());
    reached.connectTo(local(service.port()), &byAddress);
    ASSERT_TRUE(reached.answered());
    EXPECT_EQ(reached.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_EQ(service.connections(), 1);
}

// Loopback and unspecified addresses always; an interface's address when
// this computer has it (here 192.0.2.2, fd00::2 and fe80::2 on eth0).
TEST(WidgetNetworkGateAddresses, ThisComputerInEverySpelling)
{
    const QList<QHostAddress> own{QHostAddress(QStringLiteral("192.0.2.2")), QHostAddress(QStringLiteral("fd00::2")),
                                  QHostAddress(QStringLiteral("fe80::2%eth0"))};
    for (const char *address : {"127.0.0.1", "127.45.6.7", "::1", "::ffff:127.0.0.1", "0.0.0.0", "::", "::ffff:0.0.0.0",
                                "192.0.2.2", "::ffff:192.0.2.2", "fd00::2", "fe80::2"})
        EXPECT_TRUE(isThisComputer(QHostAddress(QString::fromLatin1(address)), own)) << address;
    for (const char *address : {"192.0.2.1", "10.0.0.1", "2001:db8::1", "::ffff:192.0.2.1", "fe80::1", "fd00::3"})
        EXPECT_FALSE(isThisComputer(QHostAddress(QString::fromLatin1(address)), own)) << address;
    EXPECT_FALSE(isThisComputer(QHostAddress(QStringLiteral("192.0.2.2"))));
}

// A declared name whose address is one of this computer's own, not
// loopback: refused, unless the widget declares that address as well.
TEST_F(WidgetNetworkGateTest, ADeclaredNameThatLeadsToThisComputersOwnAddressIsRefused)
{
    const QList<QHostAddress> own = thisComputersAddresses();
    const auto outward = std::find_if(own.begin(), own.end(), [](const QHostAddress &a) {
        return !a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    if (outward == own.end())
        GTEST_SKIP() << "this machine has no address besides loopback";
    TcpListener service(*outward);
    gate->setNameLookup([&](const QString &) { return QList<QHostAddress>{*outward}; });
    const QString target = QStringLiteral("weather.test:%1").arg(service.port());

    const WidgetNetworkGate::Pass byName = admitWithOrigin(service.port(), QStringLiteral("weather"),
                                                           QStringLiteral("weather.test"));
    GateClient refused(gate->port());
    refused.connectTo(target, &byName);
    ASSERT_TRUE(refused.answered());
    EXPECT_TRUE(refused.takeAnswer().startsWith("HTTP/1.1 403 "));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("weather>") + target});
    EXPECT_EQ(service.connections(), 0);

    WidgetManifest both = testManifest(QStringLiteral("weather"), {QStringLiteral("network")});
    both.networkOrigins = QStringList{u"https://" + target, QStringLiteral("https://%1:%2").arg(outward->toString()).arg(service.port())};
    const WidgetNetworkGate::Pass declared = gate->admit(both);
    GateClient reached(gate->port());
    reached.connectTo(target, &declared);
    ASSERT_TRUE(reached.answered());
    EXPECT_EQ(reached.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return service.connections() == 1; }, limitMs));
}

// Another user's program, as root makes one: reconnecting as fast as it can,
// it pushes out neither this user's connection waiting for its pass nor
// writes a line of the log.
TEST_F(WidgetNetworkGateTest, AnotherUsersCrowdPushesNoPageOut)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "another user's program needs root and setpriv";
    EchoServer origin;
    const WidgetNetworkGate::Pass pass = admitWithOrigin(origin.port());
    GateClient page(gate->port());
    page.connectTo(local(origin.port()));
    ASSERT_TRUE(page.answered());
    ASSERT_TRUE(page.takeAnswer().startsWith("HTTP/1.1 407 "));

    // 20 rounds of 40 connections, each asking for a tunnel.
    QProcess crowd;
    crowd.setProcessChannelMode(QProcess::MergedChannels);
    crowd.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                          QStringLiteral("bash"), QStringLiteral("-c"),
                          QStringLiteral("trap '' PIPE; made=0; for round in $(seq 20); do fds=(); "
                                         "for i in $(seq 40); do exec {fd}<>/dev/tcp/127.0.0.1/%1 || continue; "
                                         "made=$((made+1)); fds+=($fd); "
                                         "printf 'CONNECT 192.0.2.1:443 HTTP/1.1\\r\\n\\r\\n' >&$fd 2>/dev/null; done; "
                                         "for fd in \"${fds[@]}\"; do exec {fd}>&-; done; done; echo made $made")
                              .arg(gate->port())});
    // The gate answers on this thread while the crowd runs.
    ASSERT_TRUE(waitUntil([&] { return crowd.state() == QProcess::NotRunning; }, 120'000)) << crowd.readAll().toStdString();
    const QString report = QString::fromLatin1(crowd.readAll()).trimmed();
    ASSERT_EQ(report, QStringLiteral("made 800"));

    EXPECT_EQ(page.socket.state(), QAbstractSocket::ConnectedState);
    page.connectTo(local(origin.port()), &pass);
    ASSERT_TRUE(page.answered());
    EXPECT_EQ(page.takeAnswer(), "HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(u' ').toStdString();
}

// Another user's connection is closed before it is read: no answer, no
// place, no line in the log.
TEST_F(WidgetNetworkGateTest, AnotherUsersConnectionIsClosedAtOnce)
{
    gate->setPeerOwner([](const TcpEnd &, const TcpEnd &) { return Result<std::optional<uint>>(std::optional<uint>(::geteuid() + 1)); });
    QStringList asked;
    QObject::connect(gate.get(), &WidgetNetworkGate::passRequested, gate.get(), [&](const QString &t) { asked.append(t); });
    GateClient stranger(gate->port());
    stranger.connectTo(QStringLiteral("192.0.2.1:443"));
    EXPECT_TRUE(stranger.closed());
    EXPECT_TRUE(stranger.received.isEmpty()) << stranger.received.toStdString();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(WidgetNetworkGateTest, RefusalsStayInTheLogEscapedHoweverManyTargetsAreMadeUp)
{
    gate->setScheduler(time);
    MessageCapture capture;
    const auto madeUp = [](int i) {
        ProxyRequest request{"CONNECT", QStringLiteral("x%1\x1b[2J\a.test").arg(i), 443, "made:up"};
        return request;
    };
    for (int i = 1; i <= 300; ++i)
        EXPECT_EQ(gate->decide(madeUp(i)), WidgetNetworkGate::Verdict::refused);
    time.advance(gate->limits().log.windowMs);
    EXPECT_EQ(gate->decide(madeUp(301)), WidgetNetworkGate::Verdict::refused);

    const QStringList lines = capture.warnings();
    const int written = gate->limits().log.lines;
    ASSERT_EQ(lines.size(), written + 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[written], QStringLiteral("Network gate: %1 more refusals in the last 60 seconds were not written")
                                  .arg(300 - written));
    EXPECT_EQ(lines.last(), QStringLiteral("Network gate: refused a connection to x301\\x1b[2J\\x07.test:443 "
                                           "(no widget holds this pass)"));
}

// Another user who holds every port the system would give the gate, and
// listens on port 1, which anyone may take where containers let unprivileged
// programs bind low ports: the gate cannot open, and the engine's proxy
// points at a port this process holds, so nothing reaches that user.
TEST(WidgetNetworkGateClosed, AnotherUserHoldingThePortsHearsNothing)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!insidePrivateNetwork()) {
        if (setpriv.isEmpty() || !mayUsePrivateNetwork())
            GTEST_SKIP() << "another user and a network of the test's own need root, setpriv and unshare";
        return runInPrivateNetwork(QStringLiteral("echo 0 > /proc/sys/net/ipv4/ip_unprivileged_port_start; "
                                                  "echo '61000 61009' > /proc/sys/net/ipv4/ip_local_port_range"));
    }
    // Where that user may run it from.
    TempDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const QString holderPath = dir.file(QStringLiteral("port-holder"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVLORA_PORT_HOLDER), holderPath));
    QProcess holder;
    holder.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                           holderPath, QStringLiteral("61000"), QStringLiteral("61009"), QStringLiteral("1")});
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] { return (said += holder.readAll()).contains("ready\n") || holder.state() == QProcess::NotRunning; }))
        << said.toStdString();
    ASSERT_TRUE(said.contains("ready\n")) << said.toStdString();

    ScopedEnvironment environment;
    environment.set("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray("--disable-gpu"));
    WidgetNetworkGate gate;
    EXPECT_FALSE(openWidgetNetworkGate(gate).ok());
    ASSERT_TRUE(gate.pagesMayLoad());
    // The other user lets the ports go again, so that connections can be
    // made, and keeps listening on port 1.
    holder.write("release\n");
    ASSERT_TRUE(waitUntil([&] { return (said += holder.readAll()).contains("released\n"); })) << said.toStdString();
    const QRegularExpressionMatch proxy = QRegularExpression(QStringLiteral("--proxy-server=\"?http://127\\.0\\.0\\.1:(\\d+)"))
                                              .match(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"));
    ASSERT_TRUE(proxy.hasMatch()) << qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    const quint16 enginePort = proxy.captured(1).toUShort();
    EXPECT_NE(enginePort, 1);

    // A widget's connection, as the engine makes it: refused.
    QTcpSocket widget;
    widget.setProxy(QNetworkProxy::NoProxy);
    widget.connectToHost(QHostAddress::LocalHost, enginePort);
    EXPECT_TRUE(waitUntil([&] { return widget.error() == QAbstractSocket::ConnectionRefusedError; }));
    holder.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return holder.state() == QProcess::NotRunning; }));
    said += holder.readAll();
    EXPECT_FALSE(said.contains("heard")) << said.toStdString();
}

// The desktop's proxy cannot be reached: the tunnel fails, and the log says
// why once, however many tunnels try.
TEST_F(WidgetNetworkGateTest, AnUnreachableDesktopProxyIsNamedInTheLogOnce)
{
    HeldPort closed;
    ASSERT_TRUE(closed.hold(QHostAddress(QHostAddress::LocalHost)).ok());
    gate->setUpstreamProxy([&closed](const QString &, int) {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closed.port());
    });
    const WidgetNetworkGate::Pass pass = admitWithOrigin(443, QStringLiteral("weather"), QStringLiteral("weather.test"));
    MessageCapture capture;
    for (int attempt = 0; attempt < 2; ++attempt) {
        GateClient client(gate->port());
        client.connectTo(QStringLiteral("weather.test:443"), &pass);
        ASSERT_TRUE(client.answered());
        EXPECT_TRUE(client.takeAnswer().startsWith("HTTP/1.1 502 "));
    }
    const QStringList warnings = capture.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.front().startsWith(QStringLiteral("Network gate: the desktop’s proxy 127.0.0.1:%1 (").arg(closed.port())))
        << warnings.front().toStdString();
    EXPECT_TRUE(warnings.front().endsWith(QStringLiteral(") can’t be reached; widgets’ connections through it fail")))
        << warnings.front().toStdString();
}

// With the loopback interface down the gate cannot be reached, though it
// could listen: opening it fails and says why, so that the widgets' cards do.
TEST(WidgetNetworkGateClosed, ALoopbackInterfaceThatIsDownIsNamed)
{
    if (!insidePrivateNetwork()) {
        if (!mayUsePrivateNetwork())
            GTEST_SKIP() << "a network of the test's own needs root and unshare";
        return runInPrivateNetwork(QStringLiteral("ip link set lo down"));
    }
    ScopedEnvironment environment;
    environment.set("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray("--disable-gpu"));
    MessageCapture capture;
    WidgetNetworkGate gate;
    const Result<void> opened = openWidgetNetworkGate(gate);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().message.startsWith(QStringLiteral("Tavlora cannot reach the widgets’ network gate on 127.0.0.1: ")))
        << opened.error().message.toStdString();
    ASSERT_TRUE(gate.failure().has_value());
    const QStringList warnings = capture.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(*gate.failure())) << warnings.front().toStdString();
}
