#include "platform/FolderLock.h"

#include <QFile>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavlora {

namespace {

// Holders keep it for a moment: a short pause between tries loses little.
constexpr std::chrono::milliseconds retryPause{10};

} // namespace

FolderLock::FolderLock(const QString &folder, std::chrono::milliseconds patience)
{
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            m_state = State::unavailable;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_state = State::busy;
            return;
        }
        std::this_thread::sleep_for(retryPause);
    }
    m_state = State::held;
}

FolderLock::~FolderLock()
{
    // Closing the only descriptor of this opening lets go of the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tavlora
