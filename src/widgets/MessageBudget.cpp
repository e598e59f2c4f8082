/*
 * Counts messages per whole second of uptime: startSecond() resets the count when the second
 * changes, admit() refuses past the limit, admitAnyway() counts beyond it.
 */
#include "widgets/MessageBudget.h"

namespace tavlora {

void MessageBudget::startSecond(qint64 uptimeMs)
{
    const qint64 second = uptimeMs / 1000;
    if (second != m_second) {
        m_second = second;
        m_used = 0;
    }
}

bool MessageBudget::admit(qint64 uptimeMs)
{
    startSecond(uptimeMs);
    if (m_used < m_perSecond) {
        ++m_used;
        ++m_admitted;
        return true;
    }
    ++m_dropped;
    return false;
}

void MessageBudget::admitAnyway(qint64 uptimeMs)
{
    startSecond(uptimeMs);
    ++m_used;
    ++m_admitted;
}

} // namespace tavlora
