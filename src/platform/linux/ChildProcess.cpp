#include "platform/linux/ChildProcess.h"

#include "platform/linux/PipeDrain.h"

#include <QMutex>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlora {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Stream = ChildProcessRequest::Stream;

constexpr int readSize = 65'536;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// argv/envp arrays that point into owned strings.
class CStringList {
public:
    void add(const QString &text) { m_strings.push_back(text.toStdString()); }
    char **data()
    {
        m_pointers.clear();
        for (std::string &s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<std::string> m_strings;
    std::vector<char *> m_pointers;
};

int millisecondsUntil(SteadyClock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - SteadyClock::now()).count();
    return int(std::clamp<long long>(left + 1, 0, 60'000));
}

// One started child. It is ended with SIGTERM and, when it is still there
// the grace period later, SIGKILL, each sent as its Group says. The child stays unreaped (a zombie holds its pid, and so the group
// id) until reap(), so signals never reach a recycled pid or group.
class Child {
public:
    Child(pid_t pid, std::optional<SteadyClock::time_point> deadline, ChildProcessRequest::Group group, int graceMs)
        : m_pid(pid)
        , m_deadline(deadline)
        , m_termTarget(group == ChildProcessRequest::Group::own ? -pid : 0)
        , m_killTarget(group == ChildProcessRequest::Group::own ? -pid : pid)
        , m_graceMs(graceMs)
    {
        // A pidfd lets the wait sleep until the exit; older kernels poll.
        const long fd = ::syscall(SYS_pidfd_open, pid, 0);
        m_pidFd.reset(fd >= 0 ? int(fd) : -1);
    }

    int pidFd() const { return m_pidFd.get(); }
    bool terminated() const { return m_termSent; }

    void terminate()
    {
        if (m_termSent)
            return;
        m_termSent = true;
        m_killAt = SteadyClock::now() + std::chrono::milliseconds(m_graceMs);
        ::kill(m_termTarget, SIGTERM);
    }

    void kill()
    {
        if (m_killSent)
            return;
        m_killSent = true;
        ::kill(m_killTarget, SIGKILL);
    }

    // Sends what is due by now; returns when the next step falls due.
    std::optional<SteadyClock::time_point> enforceTimes(bool &timedOut)
    {
        const auto now = SteadyClock::now();
        if (!m_termSent && m_deadline && now >= *m_deadline) {
            timedOut = true;
            terminate();
        }
        if (m_termSent && !m_killSent && now >= m_killAt)
            kill();
        if (!m_termSent)
            return m_deadline;
        if (!m_killSent)
            return m_killAt;
        return std::nullopt;
    }

    bool hasExited() const
    {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;
        return info.si_pid == m_pid;
    }

    // Collects the exit status; the child has exited. None when the status
    // is lost (someone else reaped the child): that run cannot count as a
    // success.
    std::optional<int> reap()
    {
        int status = 0;
        for (;;) {
            if (::waitpid(m_pid, &status, 0) == m_pid)
                return status;
            if (errno != EINTR)
                return std::nullopt;
        }
    }

private:
    pid_t m_pid;
    std::optional<SteadyClock::time_point> m_deadline;
    pid_t m_termTarget;
    pid_t m_killTarget;
    int m_graceMs;
    SteadyClock::time_point m_killAt;
    bool m_termSent = false;
    bool m_killSent = false;
    Fd m_pidFd;
};

// The process groups of the runs in flight, so that quitting can end them.
// A group leaves the set before its leader is reaped: until then the zombie
// holds the group id, so a signal sent under the lock never reaches a
// recycled group.
class ChildGroups {
public:
    void add(pid_t group)
    {
        const QMutexLocker locker(&m_mutex);
        m_groups.insert(group);
        if (m_ending)
            ::kill(-group, SIGKILL);
    }

    void remove(pid_t group)
    {
        const QMutexLocker locker(&m_mutex);
        m_groups.remove(group);
    }

    void endAll(int graceMs)
    {
        {
            const QMutexLocker locker(&m_mutex);
            m_ending = true;
            for (const pid_t group : std::as_const(m_groups))
                ::kill(-group, SIGTERM);
        }
        const auto killAt = SteadyClock::now() + std::chrono::milliseconds(graceMs);
        while (SteadyClock::now() < killAt) {
            {
                const QMutexLocker locker(&m_mutex);
                if (m_groups.isEmpty())
                    return;
            }
            QThread::msleep(5);
        }
        const QMutexLocker locker(&m_mutex);
        for (const pid_t group : std::as_const(m_groups))
            ::kill(-group, SIGKILL);
    }

private:
    QMutex m_mutex;
    QSet<pid_t> m_groups;
    bool m_ending = false;
};

// Never destroyed: runs may still be unwinding on their threads at exit.
ChildGroups &childGroups()
{
    static auto *groups = new ChildGroups;
    return *groups;
}

void addStream(posix_spawn_file_actions_t &actions, Stream stream, int target, int nullFd, int pipeFd)
{
    if (stream == Stream::null)
        posix_spawn_file_actions_adddup2(&actions, nullFd, target);
    else if (stream == Stream::captured)
        posix_spawn_file_actions_adddup2(&actions, pipeFd, target);
}

// Whether an open file starts with "#!": the kernel then runs its
// interpreter, which reads the script by the path it is given.
bool isScript(int file)
{
    char start[2];
    return ::pread(file, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
}

// What the child is started by. A program runs from its open file by the
// file's /dev/fd path: the very file, with no path lookup left to change
// it. A script's interpreter opens it again by the path it is given and
// shows the script that path as its own ($0): it runs by `program`, and
// only while that still names the open file.
Result<QByteArray> pathToRun(const ChildProcessRequest &request, int programFile)
{
    const QByteArray program = request.program.toLocal8Bit();
    if (programFile < 0)
        return program;
    if (!isScript(programFile))
        return QByteArray("/dev/fd/" + QByteArray::number(programFile));
    struct stat opened {};
    struct stat named {};
    if (::fstat(programFile, &opened) != 0)
        return Error{systemError(errno)};
    if (::stat(program.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return Error{QStringLiteral("%1 was replaced after it was checked").arg(request.program)};
    return program;
}

Result<pid_t> spawn(const ChildProcessRequest &request, int programFile, int nullFd, int pipeFd)
{
    const Result<QByteArray> path = pathToRun(request, programFile);
    if (!path)
        return path.error();
    CStringList argv;
    argv.add(request.program);
    for (const QString &a : request.arguments)
        argv.add(a);
    CStringList envp;
    for (const QString &variable : request.environment)
        envp.add(variable);

    // A child in a background process group that read the terminal would
    // stop instead of failing: its input is the null device unless asked.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    addStream(actions, request.input, STDIN_FILENO, nullFd, pipeFd);
    addStream(actions, request.output, STDOUT_FILENO, nullFd, pipeFd);
    addStream(actions, request.error, STDERR_FILENO, nullFd, pipeFd);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.group == ChildProcessRequest::Group::own)
        flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = 0;
    const int launch = ::posix_spawn(&pid, path->constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (launch != 0)
        return Error{systemError(launch)};
    return pid;
}

// The captured bytes of one run, up to the cap.
class Capture {
public:
    Capture(const ChildProcessRequest &request, ChildProcessEnd &end, Child &child)
        : m_request(request), m_end(end), m_child(child), m_chunk(readSize)
    {
    }

    // Reads once; false when this stream is done (end of file, an error).
    bool readOnce(int fd, std::size_t most = readSize)
    {
        const ssize_t n = ::read(fd, m_chunk.data(), std::min<std::size_t>(most, m_chunk.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n < 0) {
            m_end.readError = errno;
            m_child.terminate();
            return false;
        }
        if (n == 0)
            return false;
        keep(n);
        return true;
    }

private:
    void keep(ssize_t n)
    {
        if (m_end.overCap)
            return;
        if (m_end.captured.size() + n > m_request.cap) {
            // The chunk that crosses the cap is dropped whole.
            m_end.overCap = true;
            if (m_request.beyondCap == ChildProcessRequest::BeyondCap::endsRun)
                m_child.terminate();
            return;
        }
        m_end.captured.append(m_chunk.data(), n);
    }

    const ChildProcessRequest &m_request;
    ChildProcessEnd &m_end;
    Child &m_child;
    std::vector<char> m_chunk;
};

// Reads the captured stream until the child itself exits, ending it at its
// time-out. The end of the stream is no end of the run: a program left in
// the background may hold it open.
void readUntilExit(Child &child, Fd &pipe, Capture &capture, ChildProcessEnd &end)
{
    bool reading = pipe.get() >= 0;
    for (;;) {
        const auto next = child.enforceTimes(end.timedOut);
        if (child.hasExited())
            return;
        int waitMs = next ? millisecondsUntil(*next) : -1;
        pollfd watched[2];
        nfds_t count = 0;
        if (reading)
            watched[count++] = pollfd{pipe.get(), POLLIN, 0};
        if (child.pidFd() >= 0)
            watched[count++] = pollfd{child.pidFd(), POLLIN, 0};
        else
            waitMs = waitMs < 0 ? 10 : std::min(waitMs, 10);
        const int ready = ::poll(watched, count, waitMs);
        if (ready < 0 && errno != EINTR) {
            QThread::msleep(10);
            continue;
        }
        if (reading && ready > 0 && watched[0].revents != 0)
            reading = capture.readOnce(pipe.get());
        if (!reading)
            pipe.reset();
    }
}

// After the exit: takes what the child left in the pipe without waiting for
// its end, and leaves the rest to the drain.
void takeBuffered(Fd &pipe, Capture &capture)
{
    if (pipe.get() < 0)
        return;
    ::fcntl(pipe.get(), F_SETFL, ::fcntl(pipe.get(), F_GETFL) | O_NONBLOCK);
    int pending = 0;
    if (::ioctl(pipe.get(), FIONREAD, &pending) == 0) {
        while (pending > 0) {
            const int before = pending;
            if (!capture.readOnce(pipe.get(), std::size_t(pending))) {
                pipe.reset();
                return;
            }
            if (::ioctl(pipe.get(), FIONREAD, &pending) != 0 || pending >= before)
                break;
        }
    }
    pollfd state{pipe.get(), POLLIN, 0};
    if (::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) && !(state.revents & POLLIN))
        pipe.reset();   // nobody writes any more
    else
        drainPipeUntilClosed(pipe.release());
}

} // namespace

bool ChildProcessEnd::succeeded(const ChildProcessRequest &request) const
{
    if (timedOut || readError || !waitStatus)
        return false;
    if (overCap && request.beyondCap == ChildProcessRequest::BeyondCap::endsRun)
        return false;
    return WIFEXITED(*waitStatus) && WEXITSTATUS(*waitStatus) == 0;
}

QString ChildProcessEnd::statusText() const
{
    if (!waitStatus)
        return QStringLiteral("unknown status");
    if (WIFSIGNALED(*waitStatus))
        return QStringLiteral("signal %1").arg(WTERMSIG(*waitStatus));
    return QStringLiteral("exit status %1").arg(WEXITSTATUS(*waitStatus));
}

Result<ChildProcessEnd> runChildProcess(const ChildProcessRequest &request)
{
    const bool capturing = request.output == Stream::captured || request.error == Stream::captured;
    Fd readEnd;
    Fd writeEnd;
    if (capturing) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return Error{systemError(errno)};
        readEnd.reset(pipeFds[0]);
        writeEnd.reset(pipeFds[1]);
    }
    Fd nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (nullDevice.get() < 0)
        return Error{systemError(errno)};

    // A program file among the standard streams would be replaced by them.
    Fd programCopy;
    if (request.programFile >= 0 && request.programFile <= STDERR_FILENO) {
        programCopy.reset(::fcntl(request.programFile, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (programCopy.get() < 0)
            return Error{systemError(errno)};
    }
    const int programFile = programCopy.get() >= 0 ? programCopy.get() : request.programFile;

    const Result<pid_t> started = spawn(request, programFile, nullDevice.get(), writeEnd.get());
    programCopy.reset();
    writeEnd.reset();
    nullDevice.reset();
    if (!started)
        return started.error();
    const pid_t pid = *started;

    const bool endedAtQuit = request.group == ChildProcessRequest::Group::own && request.endedAtQuit;
    if (endedAtQuit)
        childGroups().add(pid);
    std::optional<SteadyClock::time_point> deadline;
    if (request.timeoutSeconds)
        deadline = SteadyClock::now()
                   + std::chrono::milliseconds(qint64(std::max(0.0, *request.timeoutSeconds) * 1000.0));
    Child child(pid, deadline, request.group, request.killGraceMs);
    ChildProcessEnd end;
    Capture capture(request, end, child);

    readUntilExit(child, readEnd, capture, end);
    takeBuffered(readEnd, capture);
    // Whatever of an ended run is still in its group goes with it; after a
    // normal exit, what the child started is left alone.
    if (child.terminated())
        child.kill();
    if (endedAtQuit)
        childGroups().remove(pid);
    end.waitStatus = child.reap();
    return end;
}

void endAllChildProcesses(int graceMs)
{
    childGroups().endAll(graceMs);
}

} // namespace tavlora
