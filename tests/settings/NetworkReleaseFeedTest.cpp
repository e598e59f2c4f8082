#include "settings/NetworkReleaseFeed.h"

#include "LocalHttpsServer.h"
#include "UpdateFakes.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

QByteArray release(const QString &version)
{
    return QJsonDocument(QJsonObject{{"version", version},
                                     {"build", 3},
                                     {"minimumSystemVersion", "12"},
                                     {"downloadURL", QString("https://127.0.0.1/downloads/Tavlora-" + version + ".deb")},
                                     {"notes", "Local release."}})
        .toJson(QJsonDocument::Compact);
}

// The update checker over the real network path, against a local HTTPS
// server whose certificate authority only this test trusts.
TEST(NetworkReleaseFeedTest, ChecksAgainstALocalHttpsServer)
{
    LocalHttpsServer server;
    ASSERT_TRUE(server.ready()) << server.error().toStdString();
    const QByteArray feed = "/updates/latest.json";
    QByteArray padded = release(QStringLiteral("1.2.0"));
    padded.append(QByteArray(16384 - padded.size(), ' '));
    server.answer(feed, {200, padded, {{"Set-Cookie", "session=abc; Path=/"}}});

    ManualTime time;
    TempDir dir;
    UpdateDefaults defaults(dir.file(QStringLiteral("Tavlora.conf")));
    FakeUpdateWorld world;
    world.alerts.autoAnswer = 1;   // Later
    NetworkReleaseFeed network({server.authority(), server.port()});
    UpdateChecker::Setup setup = world.setup(time, time, defaults);
    setup.feed = &network;
    setup.releaseHost = QStringLiteral("127.0.0.1");
    setup.installedVersion = QStringLiteral("1.1.0");
    UpdateChecker checker(setup);

    auto check = [&] {
        checker.check(true);
        return waitUntil([&] { return !checker.busy(); }, 30'000);
    };

    // A body of exactly 16384 bytes is accepted.
    ASSERT_TRUE(check());
    EXPECT_EQ(world.alerts.titles(), QStringList{"Tavlora 1.2.0 is available"});
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("GET /updates/latest.json HTTP/1.1"));

    // One byte more fails; the cookie of the first answer is not sent back.
    padded.append(' ');
    server.answer(feed, {200, padded, {}});
    ASSERT_TRUE(check());
    EXPECT_EQ(world.alerts.titles().last(), QStringLiteral("Couldn’t check for updates"));
    EXPECT_FALSE(server.requests.last().toLower().contains("cookie"));

    // Another status fails.
    server.answer(feed, {500, release(QStringLiteral("1.2.0")), {}});
    ASSERT_TRUE(check());
    EXPECT_EQ(world.alerts.titles().last(), QStringLiteral("Couldn’t check for updates"));

    // A redirect to another host fails even though that host answers.
    server.answer(feed, {302, {}, {{"Location", "https://localhost:" + QByteArray::number(server.port()) + "/other.json"}}});
    server.answer("/other.json", {200, release(QStringLiteral("1.3.0")), {}});
    ASSERT_TRUE(check());
    EXPECT_EQ(world.alerts.titles().last(), QStringLiteral("Couldn’t check for updates"));

    // A redirect within the host is followed.
    server.answer(feed, {302, {}, {{"Location", "/other.json"}}});
    ASSERT_TRUE(check());
    EXPECT_EQ(world.alerts.titles().last(), QStringLiteral("Tavlora 1.3.0 is available"));

    // Without the test's authority the server is not trusted.
    NetworkReleaseFeed untrusted({{}, server.port()});
    setup.feed = &untrusted;
    UpdateChecker strict(setup);
    strict.check(true);
    ASSERT_TRUE(waitUntil([&] { return !strict.busy(); }, 30'000));
    EXPECT_EQ(world.alerts.titles().last(), QStringLiteral("Couldn’t check for updates"));

    // Nothing listens: a transport error.
    NetworkReleaseFeed closed({server.authority(), quint16(1)});
    setup.feed = &closed;
    UpdateChecker offline(setup);
    offline.check(true);
    ASSERT_TRUE(waitUntil([&] { return !offline.busy(); }, 30'000));
    EXPECT_EQ(world.alerts.titles().last(), QStringLiteral("Couldn’t check for updates"));
}

} // namespace
