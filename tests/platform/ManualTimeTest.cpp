/*
 * Tests the ManualTime clock. Tasks run only when advance() carries time to or past their due
 * time, tasks due together keep their scheduling order, and cancelled tasks never run. A task sees
 * its own due time and may schedule more, and those run within the same advance.
 */
#include "support/ManualTime.h"

#include <gtest/gtest.h>

using tavlora::test::ManualTime;

TEST(ManualTime, RunsDueTasksInTimeThenSchedulingOrder)
{
    ManualTime time;
    QStringList ran;
    time.schedule(300, [&] { ran << "c"; });
    time.schedule(100, [&] { ran << "a"; });
    time.schedule(100, [&] { ran << "b"; });
    const auto cancelled = time.schedule(200, [&] { ran << "x"; });
    time.cancel(cancelled);

    time.advance(99);
    EXPECT_TRUE(ran.isEmpty());
    time.advance(1);   // exactly due
    EXPECT_EQ(ran, QStringList({"a", "b"}));
    time.advance(1000);
    EXPECT_EQ(ran, QStringList({"a", "b", "c"}));
    // The cancelled task counts as gone too, so nothing is left pending.
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST(ManualTime, TaskSeesItsDueTimeAndMayScheduleMore)
{
    ManualTime time;
    const qint64 start = time.uptimeMs();
    QList<qint64> seen;
    time.schedule(50, [&] {
        seen << time.uptimeMs() - start;
        // Due 50 ms after this task's own due time, so at 100 from start, still inside the advance
        // of 500.
        time.schedule(50, [&] { seen << time.uptimeMs() - start; });
    });
    time.advance(500);
    EXPECT_EQ(seen, QList<qint64>({50, 100}));
    EXPECT_EQ(time.uptimeMs() - start, 500);
    EXPECT_EQ(time.now(), QDateTime(QDate(2026, 1, 5), QTime(9, 0, 0, 500), Qt::UTC));
}
