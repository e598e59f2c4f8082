/*
 * Runs several SingleInstance objects over one temporary folder that holds the lock file and the
 * local socket. The first to claim becomes primary. A later claim is secondary and sends
 * showMessage, which makes the primary emit activationRequested. A lock left by an ended process
 * is taken over, and so is a lock file with missing or partial content. Any other message is
 * ignored. A lock that is held while no server answers makes the claim fail.
 */
#include "shell/SingleInstance.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// Processes events in 20 ms slices, since the primary reads incoming connections only inside the
// event loop. It returns a final check, so a condition met at the last moment still counts.
bool waitFor(const std::function<bool()> &condition, int ms = test::conditionLimitMs)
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
    // The request comes in through the socket later, so the signal is polled for rather than
    // expected right away.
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

TEST(SingleInstanceTest, ALockLeftByAProcessThatDiedIsTakenOver)
{
    test::TempDir folder;
    const QString lockPath = QDir(folder.path()).filePath(SingleInstance::lockName);
    // A lock file exactly as a running process writes it, then handed to a
    // process that has ended without removing it (as after a crash).
    QByteArray content;
    {
        // A real QLockFile writes the content, so only the pid line differs from what a running
        // process leaves behind.
        QLockFile own(lockPath);
        ASSERT_TRUE(own.tryLock(0));
        content = folder.read(SingleInstance::lockName);
    }
    QProcess ended;
    // /bin/true exits at once, which gives the pid of a process that has already ended.
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 deadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QList<QByteArray> lines = content.split('\n');
    // Only the first line, the pid, is replaced; the rest of the content stays as written.
    ASSERT_GE(lines.size(), 3);
    lines[0] = QByteArray::number(deadPid);
    folder.write(SingleInstance::lockName, lines.join('\n'));
    // A stale socket file of that process does not stop listening either.
    folder.write(SingleInstance::socketName, "left over");

    SingleInstance next(folder.path());
    int shown = 0;
    QObject::connect(&next, &SingleInstance::activationRequested, [&] { ++shown; });
    ASSERT_EQ(next.claim(), SingleInstance::Role::primary);
    SingleInstance later(folder.path());
    EXPECT_EQ(later.claim(), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitFor([&] { return shown == 1; }));
}

TEST(SingleInstanceTest, ALockFileWithoutDetailsLeftByAKilledProcessIsTakenOver)
{
    // Killed between creating the lock file and writing into it.
    for (const QByteArray &left : {QByteArray(), QByteArray("4")}) {
        test::TempDir folder;
        folder.write(SingleInstance::lockName, left);
        SingleInstance next(folder.path());
        // The streamed content shows which of the two cases failed.
        ASSERT_EQ(next.claim(), SingleInstance::Role::primary) << left.constData();
        SingleInstance later(folder.path());
        EXPECT_EQ(later.claim(), SingleInstance::Role::secondary);
    }
}

TEST(SingleInstanceTest, OtherMessagesDoNotActivate)
{
    test::TempDir folder;
    SingleInstance first(folder.path());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++shown; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

    // The real request goes last: once it is seen, the others were read.
    for (const QByteArray &message :
         {QByteArray("quit\n"), QByteArray("show"), QByteArray(200, 'x'), SingleInstance::showMessage}) {
        QLocalSocket socket;
        socket.connectToServer(QDir(folder.path()).filePath(SingleInstance::socketName));
        ASSERT_TRUE(socket.waitForConnected(test::conditionLimitMs));
        socket.write(message);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    ASSERT_TRUE(waitFor([&] { return shown > 0; }));
    // Exactly one activation, so all three other messages were read and ignored.
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstanceTest, AHeldLockWithoutAnAnsweringProcessFails)
{
    test::TempDir folder;
    // This process holds the lock, yet nothing listens on the socket. The instance can neither
    // become primary nor hand the request on.
    QLockFile held(QDir(folder.path()).filePath(SingleInstance::lockName));
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance instance(folder.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Role::failed);
}

} // namespace
} // namespace tavlora
