#include "platform/linux/KernelFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavlora {

namespace {

constexpr size_t initialSize = 4096;

// Reads from offset 0 to the end. procfs and sysfs fill the whole buffer
// unless the text ends, so a short read is the end; a full buffer is
// doubled and read on from where it stopped.
std::optional<std::string_view> readAll(int fd, std::string &buffer)
{
    if (buffer.size() < initialSize)
        buffer.resize(initialSize);
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data() + total, buffer.size() - total, off_t(total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        total += size_t(n);
        if (total < buffer.size())
            return std::string_view(buffer.data(), total);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

KernelFile::KernelFile(QByteArray path)
    : m_path(std::move(path))
{
}

KernelFile::~KernelFile()
{
    close();
}

KernelFile::KernelFile(KernelFile &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_kept(other.m_kept)
    , m_buffer(std::move(other.m_buffer))
{
}

KernelFile &KernelFile::operator=(KernelFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_kept = other.m_kept;
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

bool KernelFile::open()
{
    m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct statfs info {};
    m_kept = ::fstatfs(m_fd, &info) == 0
             && (info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC);
    return true;
}

void KernelFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<std::string_view> KernelFile::read()
{
    // A kept file whose object went away (an unplugged device) fails its
    // read; it is opened once more in case the path stands for a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasOpen = m_fd >= 0;
        if (!wasOpen && !open())
            return std::nullopt;
        auto text = readAll(m_fd, m_buffer);
        if (!m_kept || !text)
            close();
        if (text || !wasOpen)
            return text;
    }
    return std::nullopt;
}

std::optional<std::string_view> KernelFile::readOnce(const char *path, std::string &buffer, int directory)
{
    static_assert(AT_FDCWD == currentDirectory);
    const int fd = ::openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto text = readAll(fd, buffer);
    ::close(fd);
    return text;
}

} // namespace tavlora
