#pragma once

#include <QtGlobal>

namespace tavlora {

// How many messages one page may have handled per second: each whole second
// of uptime admits up to `perSecond` messages; the rest are refused and
// counted, so a flooding page costs a bounded amount of work.
class MessageBudget {
public:
    explicit MessageBudget(int perSecond) : m_perSecond(perSecond) {}

    // True when a message arriving at this uptime is within the budget.
    bool admit(qint64 uptimeMs);
    // Counts a message that is let through whatever the budget says.
    void admitAnyway(qint64 uptimeMs);
    // Admitted in the second of the last call.
    int used() const { return m_used; }
    qint64 admitted() const { return m_admitted; }
    qint64 dropped() const { return m_dropped; }

private:
    void startSecond(qint64 uptimeMs);

    int m_perSecond;
    qint64 m_second = -1;
    int m_used = 0;
    qint64 m_admitted = 0;
    qint64 m_dropped = 0;
};

} // namespace tavlora
