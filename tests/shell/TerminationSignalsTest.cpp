#include "shell/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(TerminationSignalsTest, InterruptTerminateAndHangUpArriveInTheEventLoop)
{
    TerminationSignals watcher;
    ASSERT_TRUE(watcher.isWatching());
    QList<int> requested;
    QObject::connect(&watcher, &TerminationSignals::terminationRequested, [&](int n) { requested << n; });

    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        requested.clear();
        std::raise(number);   // the process goes on: only a byte was written
        QDeadlineTimer deadline(30000);
        while (requested.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(requested.size(), 1);
        EXPECT_EQ(requested.first(), number);
    }
}

TEST(TerminationSignalsTest, OnlyOneWatcherAtATimeAndHandlersComeBack)
{
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        TerminationSignals first;
        TerminationSignals second;
        EXPECT_TRUE(first.isWatching());
        EXPECT_FALSE(second.isWatching());
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A main thread that never returns to its event loop (a read that blocks
// for ever) still ends at the deadline after one signal; the status says
// whether the application had got as far as saving.
TEST(TerminationSignalsTest, TheFirstSignalEndsAStuckProcessAtTheDeadline)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TerminationSignals watcher;
            watcher.setGracePeriod(std::chrono::milliseconds(200));
            std::raise(SIGTERM);
            for (;;)
                ::pause();   // stuck; only the deadline ends this
        },
        ::testing::ExitedWithCode(1), "did not finish quitting in time");
    EXPECT_EXIT(
        {
            TerminationSignals watcher;
            watcher.setGracePeriod(std::chrono::milliseconds(200));
            watcher.setExitStatus(0);
            watcher.beginGracePeriod();   // quitting on its own, teardown hangs
            for (;;)
                ::pause();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tavlora
