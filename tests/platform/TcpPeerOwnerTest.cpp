/*
 * Tests tcpPeerOwnerInTables against hand-written tcp and tcp6 tables in a temporary folder, then
 * both tcpPeerOwner and the tables on a real loopback connection, and finally HeldPort. The owner
 * sought is the uid of the socket whose local end is the peer and whose remote end is the gate.
 * The gate's own socket for the same connection has its ends swapped and must not match. A folder
 * without tables is an error rather than no owner.
 */
#include "platform/linux/HeldPort.h"
#include "platform/linux/TcpPeerOwner.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const QByteArray tableHead =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Rows as this machine's byte order writes them; the tests run on
// little-endian machines, as the tables' own spelling assumes here.
QByteArray row(const char *local, const char *remote, int uid)
{
    // Builds a /proc/net/tcp-style row with state 01 and the uid column the lookup reports as
    // owner, while the other columns are fixed filler.
    return QByteArray("   0: ") + local + ' ' + remote + " 01 00000000:00000000 00:00000000 00000000 "
           + QByteArray::number(uid) + "        0 4711 1 0000000000000000 20 4 30 10 -1\n";
}

struct OwnerCase {
    const char *name;
    QByteArray tcp;
    QByteArray tcp6;
    std::optional<uint> owner;
};

class TcpPeerOwnerTables : public ::testing::TestWithParam<OwnerCase> {};

} // namespace

// The peer 127.0.0.1:40000 connected to the gate on 127.0.0.1:8080.
TEST_P(TcpPeerOwnerTables, FindTheSocketWhoseEndsAreThePeers)
{
    const OwnerCase &c = GetParam();
    TempDir dir;
    dir.write(QStringLiteral("tcp"), tableHead + c.tcp);
    dir.write(QStringLiteral("tcp6"), tableHead + c.tcp6);
    // The peer comes first and the gate second, and the last argument is the folder holding tcp
    // and tcp6.
    const Result<std::optional<uint>> owner =
        tcpPeerOwnerInTables({QHostAddress(QStringLiteral("127.0.0.1")), 40000}, {QHostAddress(QStringLiteral("127.0.0.1")), 8080},
                     QFile::encodeName(dir.path()));
    ASSERT_TRUE(owner.ok()) << owner.error().message.toStdString();
    EXPECT_EQ(*owner, c.owner);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TcpPeerOwnerTables,
    ::testing::Values(
        OwnerCase{"Ipv4", row("0100007F:1F90", "0100007F:9C40", 0) + row("0100007F:9C40", "0100007F:1F90", 1001), {},
                  1001},
        // A dual-stack socket of the peer's lists its end as ::ffff:127.0.0.1.
        OwnerCase{"MappedInTcp6", {},
                  row("0000000000000000FFFF00000100007F:9C40", "0000000000000000FFFF00000100007F:1F90", 1002), 1002},
        // Our own end of the connection is not the peer's.
        OwnerCase{"OnlyOurEnd", row("0100007F:1F90", "0100007F:9C40", 0), {}, std::nullopt},
        OwnerCase{"OtherPort", row("0100007F:9C41", "0100007F:1F90", 1003), {}, std::nullopt}),
    [](const ::testing::TestParamInfo<OwnerCase> &info) { return std::string(info.param.name); });

TEST(TcpPeerOwner, UnreadableTablesAreAnError)
{
    TempDir dir;
    const Result<std::optional<uint>> owner =
        tcpPeerOwnerInTables({QHostAddress(QStringLiteral("127.0.0.1")), 1}, {QHostAddress(QStringLiteral("127.0.0.1")), 2},
                     QFile::encodeName(dir.path()));
    // An empty folder has neither table, and that must come back as an error, not as an empty
    // owner.
    EXPECT_FALSE(owner.ok());
}

// The kernel itself, asked both ways: a connection this process made is this
// user's.
TEST(TcpPeerOwner, AConnectionOfThisProcessIsThisUsers)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }, 20'000));
    QTcpSocket *accepted = server.nextPendingConnection();
    // The accepted socket's peer is the client this process made, so both the kernel query and the
    // tables must name the effective uid.
    const Result<std::optional<uint>> owner = tcpPeerOwner({accepted->peerAddress(), accepted->peerPort()},
                                                           {accepted->localAddress(), accepted->localPort()});
    ASSERT_TRUE(owner.ok()) << owner.error().message.toStdString();
    EXPECT_EQ(*owner, std::optional<uint>(::geteuid()));
    const Result<std::optional<uint>> listed = tcpPeerOwnerInTables(
        {accepted->peerAddress(), accepted->peerPort()}, {accepted->localAddress(), accepted->localPort()}, "/proc/net");
    ASSERT_TRUE(listed.ok()) << listed.error().message.toStdString();
    EXPECT_EQ(*listed, std::optional<uint>(::geteuid()));

}

// A held port refuses connections, and no one else binds it, address reuse
// or not.
TEST(HeldPort, RefusesConnectionsAndCannotBeBoundAgain)
{
    HeldPort held;
    const Result<quint16> port = held.hold(QHostAddress(QHostAddress::LocalHost));
    ASSERT_TRUE(port.ok()) << port.error().message.toStdString();
    EXPECT_TRUE(held.held());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, *port);
    // A connection to the held port must be refused rather than accepted or left hanging.
    EXPECT_TRUE(waitUntil([&] { return client.error() == QAbstractSocket::ConnectionRefusedError; }, 20'000));

    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    const int reuse = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(other);
}
