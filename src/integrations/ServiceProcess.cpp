#include "integrations/ServiceProcess.h"

#include <QMutex>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlora {

namespace {

using SteadyClock = std::chrono::steady_clock;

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

// One started child in its own process group. The group is ended with
// SIGTERM and, when the child is still there killGraceMs later, SIGKILL.
// The child stays unreaped (a zombie holds its pid, and so the group id)
// until reap(), so signals never reach a recycled group.
class Child {
public:
    Child(pid_t pid, SteadyClock::time_point deadline)
        : m_pid(pid), m_deadline(deadline)
    {
        // A pidfd lets the wait sleep until the exit; older kernels poll.
        const long fd = ::syscall(SYS_pidfd_open, pid, 0);
        m_pidFd.reset(fd >= 0 ? int(fd) : -1);
    }

    bool terminated() const { return m_termSent; }
    bool killed() const { return m_killSent; }

    void terminate()
    {
        if (m_termSent)
            return;
        m_termSent = true;
        m_killAt = SteadyClock::now() + std::chrono::milliseconds(ServiceProcess::killGraceMs);
        ::kill(-m_pid, SIGTERM);
    }

    void kill()
    {
        if (m_killSent)
            return;
        m_killSent = true;
        ::kill(-m_pid, SIGKILL);
    }

    // Sends what is due by now; returns when the next step falls due.
    std::optional<SteadyClock::time_point> enforceTimes(bool &timedOut)
    {
        const auto now = SteadyClock::now();
        if (!m_termSent && now >= m_deadline) {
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

    // Waits (at most until `until`) for the child to exit, without reaping it.
    void waitForExit(std::optional<SteadyClock::time_point> until)
    {
        const int timeout = until ? std::min(millisecondsUntil(*until), 60'000) : 60'000;
        if (m_pidFd.get() >= 0) {
            pollfd p{m_pidFd.get(), POLLIN, 0};
            ::poll(&p, 1, timeout);
        } else {
            ::poll(nullptr, 0, std::min(timeout, 10));
        }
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
    SteadyClock::time_point m_deadline;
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

    void terminateAll(int graceMs)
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

// Runs are blocking and may wait for their time-out, so they get a pool of
// their own instead of taking threads from the shared one. It is never
// destroyed, so the exit of the process never waits for a run.
QThreadPool &processPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *pool;
}

} // namespace

QFuture<Result<QString>> ServiceProcess::run(const QString &executable, const QStringList &arguments,
                                             double timeoutSeconds)
{
    return QtConcurrent::run(&processPool(), [executable, arguments, timeoutSeconds] {
        return runBlocking(executable, arguments, timeoutSeconds);
    });
}

QFuture<Result<QString>> ServiceProcess::runInSession(const QString &executable, const QStringList &arguments,
                                                      double timeoutSeconds)
{
    return QtConcurrent::run(&processPool(), [executable, arguments, timeoutSeconds] {
        return runBlocking(executable, arguments, timeoutSeconds, sessionEnvironment());
    });
}

QStringList ServiceProcess::sessionEnvironment()
{
    static const char *const passed[] = {
        "HOME", "USER", "LOGNAME", "SHELL", "LANG", "LANGUAGE",
        "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
        "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
        "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
    };
    QStringList environment{QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin")};
    for (const char *name : passed) {
        if (qEnvironmentVariableIsSet(name))
            environment << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
    }
    const QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const QString &name : all.keys()) {
        if (name.startsWith(QLatin1String("LC_")))
            environment << name + u'=' + all.value(name);
    }
    return environment;
}

Result<QString> ServiceProcess::runBlocking(const QString &executable, const QStringList &arguments,
                                            double timeoutSeconds, const QStringList &environment)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Error{systemError(errno)};
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    Fd nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (nullDevice.get() < 0)
        return Error{systemError(errno)};

    CStringList argv;
    argv.add(executable);
    for (const QString &a : arguments)
        argv.add(a);
    // Git never asks for a password and never fetches what a partial clone
    // left out (lazy fetching would start the repository's upload-pack).
    CStringList envp;
    const QStringList fixed = {QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"), QStringLiteral("LC_ALL=C"),
                               QStringLiteral("GIT_TERMINAL_PROMPT=0"), QStringLiteral("GIT_NO_LAZY_FETCH=1")};
    for (const QString &variable : environment.isEmpty() ? fixed : environment)
        envp.add(variable);

    // Standard input is the null device too: a child in a background process
    // group that read the terminal would stop instead of failing.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullDevice.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, nullDevice.get(), STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    const QByteArray path = executable.toLocal8Bit();
    pid_t pid = 0;
    const int launch = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    writeEnd.reset();
    nullDevice.reset();
    if (launch != 0)
        return Error{systemError(launch)};

    childGroups().add(pid);
    const auto deadline = SteadyClock::now()
        + std::chrono::milliseconds(qint64(std::max(0.0, timeoutSeconds) * 1000.0));
    Child child(pid, deadline);
    bool timedOut = false;
    bool overCap = false;
    std::optional<int> readError;
    QByteArray output;
    std::vector<char> chunk(readSize);

    // Read until the end of the output, the cap, a read error, or until the
    // group was killed (a child that escaped the group may hold the pipe).
    for (;;) {
        const auto next = child.enforceTimes(timedOut);
        if (child.killed())
            break;
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, next ? millisecondsUntil(*next) : -1);
        if (ready < 0 && errno != EINTR) {
            readError = errno;
            break;
        }
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(readEnd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            readError = errno;
            break;
        }
        if (n == 0)
            break;
        if (output.size() + n > outputCap) {
            overCap = true;
            break;
        }
        output.append(chunk.data(), n);
    }
    if (overCap || readError)
        child.terminate();
    readEnd.reset();

    while (!child.hasExited())
        child.waitForExit(child.enforceTimes(timedOut));
    // Whatever of an ended run is still in the group goes with it.
    if (child.terminated())
        child.kill();
    childGroups().remove(pid);
    const std::optional<int> status = child.reap();

    if (readError)
        return Error{systemError(*readError)};
    if (timedOut || overCap || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return Error{failureMessage()};
    return QString::fromUtf8(output);
}

void ServiceProcess::terminateAll()
{
    childGroups().terminateAll(quitGraceMs);
}

} // namespace tavlora
