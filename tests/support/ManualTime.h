#pragma once

#include "platform/Clock.h"

#include <map>
#include <utility>

namespace tavlora::test {

// A clock and scheduler that only move when a test says so. advance() runs
// every task that falls due, in time order (ties in scheduling order), with
// now() set to each task's due time while it runs.
class ManualTime final : public Clock, public Scheduler {
public:
    explicit ManualTime(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 uptimeMs() const override { return m_uptime; }
    TaskId schedule(qint64 delayMs, std::function<void()> task) override;
    void cancel(TaskId id) override;

    void advance(qint64 ms);
    void setNow(const QDateTime &wall);   // wall time only; uptime and tasks stay
    int pendingCount() const { return int(m_tasks.size()); }

private:
    QDateTime m_start;
    qint64 m_wallOffset = 0;
    qint64 m_uptime = 1'000'000;
    TaskId m_next = 1;
    std::map<std::pair<qint64, TaskId>, std::function<void()>> m_tasks;
};

} // namespace tavlora::test
