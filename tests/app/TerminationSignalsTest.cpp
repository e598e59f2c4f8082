/*
 * Checks that a TerminationSignals watcher turns SIGTERM, SIGINT and SIGHUP into its
 * terminationRequested signal, delivered in the Qt event loop with the signal's number. It also
 * checks that of two live watchers only the first takes the signals, and that the earlier SIGTERM
 * handler is back once both are gone.
 */
#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>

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
        QDeadlineTimer deadline(3000);
        // The signal comes through the event loop, not inside raise, so events must be run; the 3
        // s deadline turns a lost signal into a failed size check instead of a hang.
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

} // namespace
} // namespace tavlora
