#include "platform/linux/ProcessHandle.h"

#include "platform/ProcessPresence.h"
#include "platform/linux/KernelFile.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace tavlora {

namespace {

// Far more than the engine's zygote and sandbox layers add.
constexpr int maximumDepth = 32;

// Called through syscall(): Debian 12's C library declares these without
// C linkage for C++.
int openPidHandle(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool sendSignal(int handle, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
}

bool validPid(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max();
}

// The parent /proc names for `pid`; 0 when it cannot be read.
pid_t parentOf(pid_t pid)
{
    std::string buffer;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const std::optional<std::string_view> text = KernelFile::readOnce(path.c_str(), buffer);
    if (!text)
        return 0;
    // "pid (name) state ppid …", where the name may hold spaces and ")".
    const size_t close = text->rfind(')');
    if (close == std::string_view::npos || close + 4 >= text->size())
        return 0;
    const std::string_view rest = text->substr(close + 4);
    pid_t parent = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), parent);
    return parent;
}

} // namespace

bool isDescendantProcess(qint64 pid)
{
    if (!validPid(pid) || pid == 1)
        return false;
    const pid_t self = ::getpid();
    pid_t current = pid_t(pid);
    for (int depth = 0; depth < maximumDepth && current > 1 && current != self; ++depth) {
        const pid_t parent = parentOf(current);
        if (parent == self)
            return true;
        current = parent;
    }
    return false;
}

ProcessHandle::ProcessHandle(qint64 pid)
{
    if (!validPid(pid))
        return;
    m_pid = pid;
    m_fd = openPidHandle(pid_t(pid));
    if (m_fd < 0 && errno == ESRCH)
        m_pid = 0;
}

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : m_pid(std::exchange(other.m_pid, 0))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_pid = std::exchange(other.m_pid, 0);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool ProcessHandle::exists() const
{
    if (m_fd < 0)
        return processExists(m_pid);
    // Signal 0 checks without sending; EPERM means it exists but is not ours.
    return sendSignal(m_fd, 0) || errno == EPERM;
}

bool ProcessHandle::killIfDescendant() const
{
    // With a handle, a process whose number went to another while its
    // parents were looked at fails the probe after the look. Without one (a
    // kernel before 5.3) only the number is left, which a caller that holds
    // the process, as the engine holds a live renderer, keeps from reuse.
    if (!isDescendantProcess(m_pid) || !exists())
        return false;
    if (m_fd < 0)
        return ::kill(pid_t(m_pid), SIGKILL) == 0;
    return sendSignal(m_fd, SIGKILL);
}

} // namespace tavlora
