#include "platform/FolderLock.h"

#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace tavlora;

TEST(FolderLock, OneHolderAtATimeEvenWithinOneProcess)
{
    test::TempDir dir;
    auto first = std::make_unique<FolderLock>(dir.path());
    ASSERT_EQ(first->state(), FolderLock::State::held);
    EXPECT_EQ(FolderLock(dir.path()).state(), FolderLock::State::busy);
    EXPECT_EQ(FolderLock(dir.file(QStringLiteral("missing"))).state(), FolderLock::State::unavailable);

    // Whether it comes before or during the wait, the holder's going lets
    // the waiting one in.
    FolderLock::State waited = FolderLock::State::unavailable;
    std::thread waiter([&] { waited = FolderLock(dir.path(), std::chrono::minutes(1)).state(); });
    first.reset();
    waiter.join();
    EXPECT_EQ(waited, FolderLock::State::held);
}

// A program started while the lock is held must not keep it once its
// holder lets go.
TEST(FolderLock, ProgramsStartedMeanwhileDoNotKeepIt)
{
    test::TempDir dir;
    auto held = std::make_unique<FolderLock>(dir.path());
    ASSERT_EQ(held->state(), FolderLock::State::held);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted(60'000));
    held.reset();
    EXPECT_EQ(FolderLock(dir.path()).state(), FolderLock::State::held);
    child.kill();
    child.waitForFinished(60'000);
}
