/*
 * Checks SingleInstance, which uses a lock file and a local socket in a given folder. The first
 * claim becomes primary; a later claim becomes secondary and makes the primary signal
 * activationRequested. A lock held by no answering process makes a claim fail. The lock is free
 * again once the primary is destroyed, and other socket messages never activate it.
 */
#include "app/SingleInstance.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// Pumps the event loop in 20 ms slices until the condition holds or ms elapse, then checks once
// more; socket traffic is only delivered while events are processed.
bool waitFor(const std::function<bool()> &condition, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

TEST(SingleInstanceTest, SecondLaunchAsksTheFirstToShowItsDashboard)
{
    test::TempDir folder;
    SingleInstance first(folder.path());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    SingleInstance second(folder.path());
    EXPECT_EQ(second.claim(), SingleInstance::Role::secondary);
    // The request arrives asynchronously, so the test waits for it.
    EXPECT_TRUE(waitFor([&] { return shown == 1; }));
}

TEST(SingleInstanceTest, TheLockIsFreeAgainOnceTheFirstHasEnded)
{
    test::TempDir folder;
    {
        SingleInstance first(folder.path());
        ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    }
    SingleInstance next(folder.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, OtherMessagesDoNotActivate)
{
    test::TempDir folder;
    SingleInstance first(folder.path());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    // None of these messages is the one a second launch sends, including an oversized one.
    for (const QByteArray &message : {QByteArray("quit\n"), QByteArray("show"), QByteArray(200, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(QDir(folder.path()).filePath(SingleInstance::socketName));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    // The condition never holds, so this just pumps events for 300 ms, letting the server read
    // every message.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(shown, 0);
}

TEST(SingleInstanceTest, AHeldLockWithoutAnAnsweringProcessFails)
{
    test::TempDir folder;
    // The lock is taken directly with no server listening, so the claim can neither become primary
    // nor reach a primary.
    QLockFile held(QDir(folder.path()).filePath(SingleInstance::lockName));
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance instance(folder.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Role::failed);
}

} // namespace
} // namespace tavlora
