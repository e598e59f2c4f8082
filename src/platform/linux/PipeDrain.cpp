/*
 * Keeps one process-wide background thread that polls the pipe read ends it is handed and discards
 * whatever arrives, closing each pipe once its writers are gone. add() passes file descriptors to
 * the thread through a mutex-guarded list and wakes it through an eventfd. From then on the thread
 * alone owns them.
 */
#include "platform/linux/PipeDrain.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavlora {

namespace {

// One thread for every drained pipe; it lives as long as the process.
class PipeDrain {
public:
    // Non-blocking, so reading the counter after a wake that was already consumed does not stall
    // the thread.
    PipeDrain() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        std::thread([this] { run(); }).detach();
    }

    void add(int fd)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_added.push_back(fd);
        }
        ::eventfd_write(m_wake, 1);
    }

private:
    // Reads what is there; false once every writer is gone.
    static bool stillOpen(const pollfd &watched, char *scratch, std::size_t size)
    {
        if (watched.revents & POLLIN) {
            const ssize_t n = ::read(watched.fd, scratch, size);
            // A read of 0 means end of file, so the pipe closes. EAGAIN or EINTR keep it open. A
            // full 64 KiB read leaves the rest for the next round.
            return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
        }
        // With no data to read, a hangup or an error ends the pipe.
        return !(watched.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    void run()
    {
        std::vector<int> pipes;
        std::vector<pollfd> watched;
        char scratch[65'536];
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                pipes.insert(pipes.end(), m_added.begin(), m_added.end());
                m_added.clear();
            }
            // Slot 0 is always the eventfd, and the pipes start at slot 1.
            watched.assign(1, pollfd{m_wake, POLLIN, 0});
            for (const int fd : pipes)
                watched.push_back(pollfd{fd, POLLIN, 0});
            // A failed poll, such as one interrupted by a signal, simply starts another round.
            if (::poll(watched.data(), watched.size(), -1) <= 0)
                continue;
            eventfd_t ignored = 0;
            ::eventfd_read(m_wake, &ignored);
            std::vector<int> open;
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (stillOpen(watched[i], scratch, sizeof scratch))
                    open.push_back(watched[i].fd);
                else
                    ::close(watched[i].fd);
            }
            // Descriptors closed above are dropped from the list.
            pipes.swap(open);
        }
    }

    int m_wake;
    std::mutex m_mutex;
    std::vector<int> m_added;
};

} // namespace

void drainPipeUntilClosed(int fd)
{
    // A negative descriptor, such as one from a failed pipe or open, is ignored.
    if (fd < 0)
        return;
    // Never destroyed: its thread may be reading while the process exits.
    static auto *drain = new PipeDrain;
    drain->add(fd);
}

} // namespace tavlora
