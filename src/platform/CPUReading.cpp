/*
 * Turns two cumulative CPU tick readings into the percentage of time that was not idle between
 * them.
 */
#include "platform/CPUReading.h"

#include <algorithm>

namespace tavlora {

std::optional<double> CPUReading::utilization(const CPUReading &previous, const CPUReading &current)
{
    // A counter that goes backwards, such as after a reset or with readings in the wrong order,
    // gives no result instead of a negative share.
    if (current.user < previous.user || current.system < previous.system
        || current.idle < previous.idle || current.nice < previous.nice)
        return std::nullopt;
    const double user = double(current.user - previous.user);
    const double system = double(current.system - previous.system);
    const double idle = double(current.idle - previous.idle);
    const double nice = double(current.nice - previous.nice);
    const double total = user + system + idle + nice;
    if (total == 0)
        return std::nullopt;
    // For example, 30 user, 10 system, 60 idle and 0 nice ticks give (100 − 60)/100 = 40%.
    return std::clamp((total - idle) / total * 100.0, 0.0, 100.0);
}

} // namespace tavlora
