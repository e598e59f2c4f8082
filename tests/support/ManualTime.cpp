/*
 * Keeps a virtual uptime and tasks keyed by due time then id; advance() steps uptime through the
 * due tasks, and setNow() shifts only the wall offset.
 */
#include "support/ManualTime.h"

namespace tavlora::test {

ManualTime::ManualTime(QDateTime start)
    : m_start(std::move(start))
{
}

QDateTime ManualTime::now() const
{
    // Uptime starts at 1'000'000, so the subtraction makes now() equal the start time before any
    // advance.
    return m_start.addMSecs(m_wallOffset + m_uptime - 1'000'000);
}

Scheduler::TaskId ManualTime::schedule(qint64 delayMs, std::function<void()> task)
{
    const TaskId id = m_next++;
    m_tasks.emplace(std::make_pair(m_uptime + std::max<qint64>(0, delayMs), id), std::move(task));
    return id;
}

void ManualTime::cancel(TaskId id)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->first.second == id) {
            m_tasks.erase(it);
            return;
        }
    }
}

void ManualTime::advance(qint64 ms)
{
    const qint64 target = m_uptime + ms;
    while (!m_tasks.empty() && m_tasks.begin()->first.first <= target) {
        // The task is extracted before it runs, so it may schedule or cancel others; any it adds
        // that fall due by target still run in this loop.
        auto node = m_tasks.extract(m_tasks.begin());
        m_uptime = node.key().first;
        node.mapped()();
    }
    m_uptime = target;
}

void ManualTime::setNow(const QDateTime &wall)
{
    m_wallOffset += now().msecsTo(wall);
}

} // namespace tavlora::test
