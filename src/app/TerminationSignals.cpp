/*
 * Handlers for the watched signals write each signal's number as one byte to a non-blocking socket
 * pair, and a notifier on the read end turns every byte into terminationRequested on the event
 * loop. The write end is file-scope, so only the first live instance installs anything; its
 * destructor restores the saved handlers.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlora {

namespace {

// The write end for the handler; a signal handler can reach nothing else.
volatile sig_atomic_t writeFd = -1;
// Saved handlers, in the order of watchedSignals().
std::array<struct sigaction, 3> previousActions{};

void onSignal(int number)
{
    // The handler can interrupt code that is about to read errno, so write's errno is undone.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeFd >= 0)
        [[maybe_unused]] auto written = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

} // namespace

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
    // Non-blocking: a full buffer drops a byte instead of stalling the handler, and the read loop
    // stops once drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    m_readFd = fds[0];
    writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const QList<int> numbers = watchedSignals();
    for (int i = 0; i < numbers.size(); ++i)
        ::sigaction(numbers[i], &action, &previousActions[i]);

    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    const QList<int> numbers = watchedSignals();
    for (int i = 0; i < numbers.size(); ++i)
        ::sigaction(numbers[i], &previousActions[i], nullptr);
    // writeFd goes to -1 before the close, so a late signal skips the write.
    const int fd = writeFd;
    writeFd = -1;
    ::close(fd);
    ::close(m_readFd);
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    while (::read(m_readFd, &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

} // namespace tavlora
