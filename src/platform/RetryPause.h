#pragma once

#include <chrono>
#include <optional>

namespace tavlora {

// When something that could not be reached is tried again: at once at
// first, then only after a pause that doubles with each miss, up to the
// longest; reaching it ends the pauses. A plain value: whoever shares it
// across threads guards it.
class RetryPause {
public:
    using Clock = std::chrono::steady_clock;

    RetryPause(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    bool due(Clock::time_point now) const { return !m_next || now >= *m_next; }
    void missed(Clock::time_point now);
    void reached();

private:
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
    std::chrono::milliseconds m_pause{0};
    std::optional<Clock::time_point> m_next;
};

} // namespace tavlora
