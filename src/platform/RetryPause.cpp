/*
 * missed() sets the next due time, and reached() clears it so due() is true at once.
 */
#include "platform/RetryPause.h"

#include <algorithm>

namespace tavlora {

RetryPause::RetryPause(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : m_first(first), m_longest(std::max(first, longest))
{
}

void RetryPause::missed(Clock::time_point now)
{
    // The first miss waits m_first, and later ones double, capped: 100 ms and 1000 ms give 100,
    // 200, 400, 800, 1000.
    m_pause = m_pause.count() == 0 ? m_first : std::min(m_pause * 2, m_longest);
    m_next = now + m_pause;
}

void RetryPause::reached()
{
    m_pause = std::chrono::milliseconds(0);
    m_next.reset();
}

} // namespace tavlora
