#include "platform/ProcessPresence.h"

#include <cerrno>
#include <csignal>

namespace tavlora {

bool processExists(qint64 pid)
{
    // Zero and negative numbers name process groups.
    if (pid <= 0)
        return false;
    // Signal 0 checks without sending; EPERM means it exists but is not ours.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace tavlora
