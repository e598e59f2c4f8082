/*
 * Opens a path read-only, checks through fstat on that same descriptor that it is a regular file,
 * and hands the descriptor to an unbuffered QFile that closes it. Each failure closes the
 * descriptor first.
 */
#include "platform/RegularFileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

Result<std::unique_ptr<QFile>> openRegularFile(const QString &path, FileLinks links)
{
    if (path.contains(QChar(0)))
        return fileSystemError(QStringLiteral("open"), path, EINVAL);
    const int noFollow = links == FileLinks::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fileSystemError(QStringLiteral("open"), path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Taken before close, which may change errno; st_mode stays 0 when fstat failed, so that
        // case reports fstat's own errno.
        const int error = errno;
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        return fileSystemError(QStringLiteral("read"), path, folder ? EISDIR : info.st_mode ? EINVAL : error);
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fileSystemError(QStringLiteral("open"), path, EIO);
    }
    return file;
}

} // namespace tavlora
