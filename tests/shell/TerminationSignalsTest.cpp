#include "shell/TerminationSignals.h"

#include "platform/SaveInProgress.h"
#include "support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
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

// Passes what is written to stderr on, until the deadline says it waits for
// a save: then ends that save, and stderr is the real one again.
void endTheSaveOnceTheDeadlineWaits(std::optional<SaveInProgress> &save)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    const int realError = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    std::thread([&save, input = fds[0], realError] {
        std::string seen;
        char buffer[256];
        while (seen.find("still saving") == std::string::npos) {
            const ssize_t count = ::read(input, buffer, sizeof buffer);
            if (count <= 0)
                std::abort();
            seen.append(buffer, std::size_t(count));
        }
        ::dup2(realError, STDERR_FILENO);
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, seen.data(), seen.size());
        std::fputs("the save ends\n", stderr);
        save.reset();
    }).detach();
}

// A save under way at the deadline is let finish; quitting then has its
// grace period again. A save that does not finish is cut at the save limit.
TEST(TerminationSignalsTest, TheDeadlineLetsASaveUnderWayFinishWithinTheLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TerminationSignals watcher;
            watcher.setGracePeriod(std::chrono::milliseconds(100));
            std::optional<SaveInProgress> save(std::in_place);
            endTheSaveOnceTheDeadlineWaits(save);
            std::raise(SIGTERM);
            for (;;)
                ::pause();   // stuck; only the deadline ends this
        },
        ::testing::ExitedWithCode(1),
        "still saving.*the save ends.*finished saving.*did not finish quitting in time");
    EXPECT_EXIT(
        {
            TerminationSignals watcher;
            watcher.setGracePeriod(std::chrono::milliseconds(100));
            watcher.setSaveLimit(std::chrono::milliseconds(200));
            const SaveInProgress never;
            std::raise(SIGTERM);
            for (;;)
                ::pause();
        },
        ::testing::ExitedWithCode(1), "still saving.*could not finish saving in time");
}

// The save limit can be raised (or lowered) in whole seconds; anything else
// leaves it as it is.
TEST(TerminationSignalsTest, TheSaveLimitComesFromTheEnvironment)
{
    using std::chrono::seconds;
    const struct {
        std::optional<QByteArray> value;
        std::chrono::milliseconds limit;
    } cases[] = {
        {std::nullopt, quitSaveLimit}, {"", quitSaveLimit},       {"600", seconds(600)}, {" 90 ", seconds(90)},
        {"0", seconds(0)},             {"-5", quitSaveLimit},     {"ten", quitSaveLimit}, {"1.5", quitSaveLimit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
        test::ScopedEnvironment environment;
        environment.set("TAVLORA_QUIT_SAVE_LIMIT_SECONDS", c.value);
        EXPECT_EQ(quitSaveLimitFromEnvironment(), c.limit);
    }
}

} // namespace
} // namespace tavlora
