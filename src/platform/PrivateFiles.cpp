#include "platform/PrivateFiles.h"

#include "platform/RegularFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavlora {

Result<void> ensurePrivateFolder(const QString &folder)
{
    // Cleaned first: with a trailing slash the folder itself would be made
    // as a "parent", with the usual mode.
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.isDir())
        return {};
    if (info.exists())
        return Error::fileSystem(QStringLiteral("“%1” is not a folder.").arg(info.fileName()));
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return Error::fileSystem(QStringLiteral("The folder “%1” couldn’t be created.").arg(parent));
    // mkdir with explicit permissions sets the mode at creation, so the folder
    // is never briefly open to others.
    if (!QDir().mkdir(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        && !QFileInfo(info.absoluteFilePath()).isDir())
        return Error::fileSystem(QStringLiteral("The folder “%1” couldn’t be created.").arg(info.fileName()));
    return {};
}

Result<void> ensureOwnPrivateFolder(const QString &folder)
{
    const QString cleaned = QDir::cleanPath(folder);
    // Opened without following a link, so the mode changed is the one of
    // the folder looked at.
    const int fd = ::open(QFile::encodeName(cleaned).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ensurePrivateFolder(cleaned);
    struct stat info {};
    bool tightened = true;
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        tightened = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!tightened)
        return Error::fileSystem(QStringLiteral("The folder “%1” couldn’t be made private.")
                                           .arg(QFileInfo(cleaned).fileName()));
    return {};
}

Result<std::unique_ptr<QFile>> openPrivateLogFile(const QString &path)
{
    if (path.contains(QChar(0)))
        return fileSystemError(QStringLiteral("open"), path, EINVAL);
    // Not blocking: a FIFO put in the log's place is refused below, not waited on.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            return Error::fileSystem(QStringLiteral("Couldn’t open “%1”: it is a symbolic link, which is not followed.")
                                               .arg(QFileInfo(path).fileName()));
        return fileSystemError(QStringLiteral("open"), path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = info.st_mode ? EINVAL : errno;
        ::close(fd);
        return fileSystemError(QStringLiteral("write"), path, error);
    }
    // A log an earlier version left readable by others becomes private.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        (void)::fchmod(fd, 0600);   // a log that stays readable is still written
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fileSystemError(QStringLiteral("open"), path, EIO);
    }
    return file;
}

bool namesOpenFile(const QString &path, const QFile &file)
{
    struct stat named {};
    struct stat open {};
    return ::lstat(QFile::encodeName(path).constData(), &named) == 0 && ::fstat(file.handle(), &open) == 0
        && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

int FileSystemCalls::open(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t FileSystemCalls::write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

int FileSystemCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int FileSystemCalls::fstat(int fd, struct stat *info)
{
    return ::fstat(fd, info);
}

int FileSystemCalls::close(int fd)
{
    return ::close(fd);
}

int FileSystemCalls::rename(const char *from, const char *to)
{
    return ::rename(from, to);
}

FileSystemCalls &FileSystemCalls::system()
{
    static FileSystemCalls calls;
    return calls;
}

namespace {

Error systemError(int errorNumber)
{
    return Error::fileSystem(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    const auto bits = uint(permissions.toInt());
    return mode_t(((bits >> 12) & 07) << 6 | ((bits >> 4) & 07) << 3 | (bits & 07));
}

// The file a write to `path` replaces: the path itself, or the regular file
// a link finally names.
Result<QByteArray> replacedFile(const QByteArray &path, const QString &shown)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno == ENOENT)
            return path;   // a new file
        return systemError(errno);
    }
    // Anything else in the file's place is replaced by the rename without
    // being opened (a folder makes the rename fail).
    if (!S_ISLNK(info.st_mode))
        return path;
    // realpath names a dangling link's or a loop's failure.
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return systemError(errno);
    const QByteArray target(resolved);
    std::free(resolved);
    if (::stat(target.constData(), &info) != 0)
        return systemError(errno);
    if (!S_ISREG(info.st_mode))
        return Error::fileSystem(QStringLiteral("“%1” does not lead to a regular file.").arg(shown));
    return target;
}

// A name beside the target that no other file has yet.
QByteArray temporaryName(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray name = target.mid(slash + 1);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(8, 'x');
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return folder + '.' + name + '.' + suffix + ".tmp";
}

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : target.left(slash);
}

// Syncs the folder so the rename itself survives a power cut.
Result<void> syncFolder(const QByteArray &folder, FileSystemCalls &calls)
{
    const int fd = calls.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return systemError(errno);
    const int synced = calls.fsync(fd);
    const int error = errno;
    calls.close(fd);
    if (synced != 0)
        return systemError(error);
    return {};
}

// Writes every byte to an open file and makes sure they are on disk and
// all there. Plain system calls keep no buffer of their own, so the loop
// itself is the flush; a write that takes nothing counts as a full disk.
Result<void> fill(int fd, const QByteArray &bytes, FileSystemCalls &calls)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = calls.write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno);
        }
        if (count == 0)
            return systemError(ENOSPC);
        written += count;
    }
    if (calls.fsync(fd) != 0)
        return systemError(errno);
    struct stat info {};
    if (calls.fstat(fd, &info) != 0)
        return systemError(errno);
    if (info.st_size != bytes.size())
        return systemError(EIO);
    return {};
}

} // namespace

Result<void> writePrivateFile(const QString &path, const QByteArray &bytes, FileSystemCalls &calls)
{
    return writeFileAtomically(path, bytes, QFile::ReadOwner | QFile::WriteOwner, calls);
}

Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode,
                                 FileSystemCalls &calls)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return systemError(EINVAL);
    const Result<QByteArray> replaced = replacedFile(QFile::encodeName(path), QFileInfo(path).fileName());
    if (!replaced)
        return replaced.error();
    const QByteArray &target = replaced.value();
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(target);
        fd = calls.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modeOf(mode));
        if (fd < 0 && errno != EEXIST)
            return systemError(errno);
    }
    if (fd < 0)
        return systemError(EEXIST);

    // The mask of the process must not widen or narrow the mode asked for;
    // a file another user owns stays theirs where we may give it back.
    Result<void> result;
    if (::fchmod(fd, modeOf(mode)) != 0)
        result = systemError(errno);
    if (result && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (result)
        result = fill(fd, bytes, calls);
    // Closing can be where a network file system reports the failure.
    if (calls.close(fd) != 0 && result)
        result = systemError(errno);
    if (result && calls.rename(temporary.constData(), target.constData()) != 0)
        result = systemError(errno);
    if (!result) {
        ::unlink(temporary.constData());
        return result;
    }
    return syncFolder(folderOf(target), calls);
}

} // namespace tavlora
