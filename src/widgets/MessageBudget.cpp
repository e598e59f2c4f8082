#include "widgets/MessageBudget.h"

namespace tavlora {

bool MessageBudget::admit(qint64 uptimeMs)
{
    const qint64 second = uptimeMs / 1000;
    if (second != m_second) {
        m_second = second;
        m_used = 0;
    }
    if (m_used < m_perSecond) {
        ++m_used;
        return true;
    }
    ++m_dropped;
    return false;
}

} // namespace tavlora
