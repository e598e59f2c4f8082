#include "platform/ProcessKill.h"

#include <csignal>

namespace tavlora {

bool killProcessNow(qint64 pid)
{
    // Zero and negative numbers name process groups.
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace tavlora
