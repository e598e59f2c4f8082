/*
 * Reads a whole regular file into memory under a size limit, and builds the error text both file
 * readers return. The descriptor is checked with fstat before any read, and the Closer closes it
 * on every return path.
 */
#include "platform/RegularFileReader.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

// Only the file's name, not its folder, goes into the message, followed by the system's text for
// the error number.
Error fileSystemError(const QString &verb, const QString &path, int errorNumber)
{
    return Error::fileSystem(QStringLiteral("Couldn’t %1 “%2”: %3")
                                       .arg(verb, QFileInfo(path).fileName(),
                                            QString::fromLocal8Bit(std::strerror(errorNumber))));
}

Result<BoundedFile> readRegularFile(const QString &path, qint64 limit, FileLinks links)
{
    if (path.contains(QChar(0)))
        return fileSystemError(QStringLiteral("open"), path, EINVAL);
    const QByteArray native = QFile::encodeName(path);
    const int noFollow = links == FileLinks::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(native.constData(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fileSystemError(QStringLiteral("open"), path, errno);

    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fileSystemError(QStringLiteral("read"), path, errno);
    if (!S_ISREG(info.st_mode))
        return fileSystemError(QStringLiteral("read"), path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if (info.st_size > limit)
        return BoundedFile{{}, true};

    BoundedFile result;
    const qint64 wanted = limit + 1;
    // The buffer starts one byte past the reported size, so reaching the end needs no regrowth: a
    // 4-byte file with limit 10 gets 5 bytes, reads 4, then gets 0 and stops. A file that grew
    // meanwhile regrows to at most limit + 1 = 11, and filling all 11 means it is too large.
    result.bytes.resize(qMin<qint64>(wanted, qMax<qint64>(info.st_size, 0) + 1));
    qint64 filled = 0;
    while (filled < wanted) {
        if (filled == result.bytes.size())
            result.bytes.resize(qMin<qint64>(wanted, filled * 2 + 4096));
        const ssize_t count = ::read(fd, result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fileSystemError(QStringLiteral("read"), path, errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    result.bytes.resize(filled);
    if (filled > limit)
        return BoundedFile{{}, true};
    return result;
}

} // namespace tavlora
