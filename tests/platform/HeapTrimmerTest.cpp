#include "platform/HeapTrimmer.h"

#include "support/WaitUntil.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace tavlora;
using tavlora::test::waitUntil;

// Rounds run off the main thread, again and again, and never two at once.
TEST(HeapTrimmer, ReleasesOffTheMainThreadOneRoundAtATime)
{
    std::mutex mutex;
    std::set<QThread *> threads;
    std::atomic_int rounds{0};
    std::atomic_int running{0};
    std::atomic_bool overlapped{false};
    {
        HeapTrimmer trimmer(5, [&] {
            if (running.fetch_add(1) > 0)
                overlapped = true;
            {
                std::lock_guard lock(mutex);
                threads.insert(QThread::currentThread());
            }
            // Longer than the interval: the next rounds come due meanwhile.
            QThread::msleep(20);
            running.fetch_sub(1);
            rounds.fetch_add(1);
        });
        ASSERT_TRUE(waitUntil([&] { return rounds.load() >= 3; }));
    }
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(threads.count(QThread::currentThread()), 0u);
}
