#pragma once

#include <QtGlobal>

namespace tavlora {

// Whether `pid` names a process that this one started, directly or through
// its children. This process is not its own descendant.
bool isDescendantProcess(qint64 pid);

// One process, named by a handle that goes on naming it and no other, also
// once it has ended and its number is given to another.
class ProcessHandle {
public:
    // No process for a number that names none (or none any more).
    explicit ProcessHandle(qint64 pid = 0);
    ~ProcessHandle();
    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    qint64 pid() const { return m_pid; }

    // Whether the process is still there; one that has ended but is not yet
    // collected by its parent counts, as it keeps its number.
    bool exists() const;

    // Ends the process at once and for good (SIGKILL) if this one started
    // it, directly or through its children: whatever code it runs can send
    // nothing more. Any other process, this one included, is left alone.
    // True once the signal went out.
    bool killIfDescendant() const;

private:
    qint64 m_pid = 0;
    int m_fd = -1;   // -1 without a handle (a kernel without pidfd): the number alone then
};

} // namespace tavlora
