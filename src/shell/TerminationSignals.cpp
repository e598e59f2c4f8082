#include "shell/TerminationSignals.h"

#include "platform/SaveInProgress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tavlora {

namespace {

// The write end for the handler; a signal handler can reach nothing else.
volatile sig_atomic_t writeFd = -1;
std::array<struct sigaction, 3> previousActions{};

void onSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeFd >= 0)
        [[maybe_unused]] auto written = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

// How often the deadline looks again whether the saves have finished.
constexpr std::chrono::milliseconds savePoll{20};

// No signal has these numbers.
constexpr unsigned char stopByte = 0;
constexpr unsigned char quittingByte = 255;

const QEvent::Type signalEventType = QEvent::Type(QEvent::registerEventType());

// One signal, on its way to the main thread.
class SignalEvent : public QEvent {
public:
    explicit SignalEvent(int number) : QEvent(signalEventType), number(number) {}
    const int number;
};

} // namespace

// Shared by the watcher and its thread: a thread that is waiting out a grace
// period outlives the watcher, so the application's teardown is watched too.
struct TerminationSignals::Watch {
    int readFd = -1;
    int stopFd = -1;   // the watcher's own write end, to end the thread
    std::mutex mutex;
    QPointer<TerminationSignals> owner;
    std::chrono::milliseconds grace{-1};
    std::chrono::milliseconds saveLimit{quitSaveLimit};
    std::atomic<int> exitStatus{1};
    // The thread's own: when the saves that held up the deadline must end,
    // and whether some are still under way.
    std::optional<std::chrono::steady_clock::time_point> savesLimit;
    bool saving = false;

    ~Watch()
    {
        ::close(readFd);
        ::close(stopFd);
    }

    // Reads signal numbers until told to stop; after the first one with a
    // grace period set, waits it out and ends the process. Saves under way
    // at the deadline are let finish first (within the save limit, counted
    // from then), and what is left of quitting then gets the grace period
    // again.
    void run()
    {
        using Clock = std::chrono::steady_clock;
        bool deadlineArmed = false;
        Clock::time_point deadline;
        for (;;) {
            int timeout = -1;
            if (deadlineArmed) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                timeout = int(std::max<qint64>(0, left.count()));
            }
            pollfd entry{readFd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0 && deadlineArmed) {
                deadline = deadlineReached(deadline);
                continue;
            }
            unsigned char byte = stopByte;
            if (ready < 0 || ::read(readFd, &byte, 1) != 1)
                return;
            std::unique_lock lock(mutex);
            if (byte == stopByte) {
                if (!deadlineArmed)
                    return;
                continue;   // the watcher is gone; the deadline still holds
            }
            // Ahead of whatever else waits in the main thread's queue.
            if (owner && byte != quittingByte)
                QCoreApplication::postEvent(owner.data(), new SignalEvent(byte), Qt::HighEventPriority);
            if (!deadlineArmed && grace.count() >= 0) {
                deadlineArmed = true;
                deadline = Clock::now() + grace;
            }
        }
    }

    // Ends the process at its deadline, or gives the next one: soon, while
    // saves are under way; once they have finished, the grace period again.
    std::chrono::steady_clock::time_point deadlineReached(std::chrono::steady_clock::time_point deadline)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < deadline)
            return deadline;
        if (SaveInProgress::count() > 0) {
            if (!savesLimit) {
                std::fputs("Tavlora is still saving and lets the save finish before it ends.\n", stderr);
                savesLimit = now + setting(&Watch::saveLimit);
            }
            if (now >= *savesLimit)
                endNow("Tavlora could not finish saving in time and ends now.\n");
            saving = true;
            return std::min(now + savePoll, *savesLimit);
        }
        if (saving) {
            saving = false;
            std::fputs("Tavlora finished saving.\n", stderr);
            return now + setting(&Watch::grace);
        }
        endNow("Tavlora did not finish quitting in time and ends now.\n");
    }

    std::chrono::milliseconds setting(std::chrono::milliseconds Watch::*field)
    {
        std::lock_guard lock(mutex);
        return this->*field;
    }

    [[noreturn]] void endNow(const char *message) const
    {
        std::fputs(message, stderr);
        ::_exit(exitStatus.load());
    }
};

std::chrono::milliseconds quitSaveLimitFromEnvironment()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TAVLORA_QUIT_SAVE_LIMIT_SECONDS", &ok);
    return ok && seconds >= 0 ? std::chrono::seconds(seconds) : quitSaveLimit;
}

QList<int> TerminationSignals::watchedSignals()
{
    // SIGHUP arrives when the starting terminal closes or the session ends.
    return {SIGINT, SIGTERM, SIGHUP};
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (writeFd >= 0)
        return;   // another watcher is active
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    auto watch = std::make_shared<Watch>();
    watch->readFd = fds[0];
    watch->stopFd = fds[1];
    watch->owner = this;
    try {
        std::thread([watch] { watch->run(); }).detach();
    } catch (const std::system_error &) {
        return;   // the watch closes both ends
    }
    writeFd = fds[1];
    m_watch = std::move(watch);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const QList<int> numbers = watchedSignals();
    for (int i = 0; i < numbers.size(); ++i)
        ::sigaction(numbers[i], &action, &previousActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_watch)
        return;
    const QList<int> numbers = watchedSignals();
    for (int i = 0; i < numbers.size(); ++i)
        ::sigaction(numbers[i], &previousActions[i], nullptr);
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->owner = nullptr;
    }
    writeFd = -1;
    const unsigned char byte = stopByte;
    [[maybe_unused]] auto written = ::write(m_watch->stopFd, &byte, 1);
}

void TerminationSignals::setGracePeriod(std::chrono::milliseconds grace)
{
    if (!m_watch)
        return;
    std::lock_guard lock(m_watch->mutex);
    m_watch->grace = grace;
}

void TerminationSignals::setSaveLimit(std::chrono::milliseconds limit)
{
    if (!m_watch)
        return;
    std::lock_guard lock(m_watch->mutex);
    m_watch->saveLimit = limit;
}

bool TerminationSignals::event(QEvent *event)
{
    if (event->type() != signalEventType)
        return QObject::event(event);
    Q_EMIT terminationRequested(static_cast<SignalEvent *>(event)->number);
    return true;
}

void TerminationSignals::beginGracePeriod()
{
    if (!m_watch)
        return;
    const unsigned char byte = quittingByte;
    [[maybe_unused]] auto written = ::write(m_watch->stopFd, &byte, 1);
}

void TerminationSignals::setExitStatus(int status)
{
    if (m_watch)
        m_watch->exitStatus = status;
}

} // namespace tavlora
