#include "platform/PrivateFiles.h"

#include "platform/RegularFileReader.h"
#include "platform/SaveInProgress.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavlora {

Result<void> ensurePrivateFolder(const QString &folder)
{
    // Cleaned first: with a trailing slash the last step would be empty.
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.isDir())
        return {};
    if (info.exists())
        return Error::fileSystem(QStringLiteral("“%1” is not a folder.").arg(info.fileName()));
    // The missing steps, from the folder up to the first one that exists.
    QStringList missing;
    for (QFileInfo step = info; !step.exists() && !step.isSymLink() && !step.isRoot();
         step = QFileInfo(step.absolutePath()))
        missing.prepend(step.absoluteFilePath());
    // Each made with the mode set at creation, so none is briefly open to
    // others whatever the mask; one made meanwhile by someone else is used
    // as it is.
    for (const QString &step : std::as_const(missing)) {
        if (!QDir().mkdir(step, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && !QFileInfo(step).isDir())
            return Error::fileSystem(QStringLiteral("The folder “%1” couldn’t be created.").arg(step));
    }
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

// Temporary files are named "." + the target's name + "." + this many
// letters or digits + ".tmp", beside the target.
constexpr int randomLength = 8;
constexpr char temporaryEnding[] = ".tmp";

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : target.left(slash);
}

QByteArray nameOf(const QByteArray &target)
{
    return target.mid(target.lastIndexOf('/') + 1);
}

// A name beside the target that no other file has yet.
QByteArray temporaryName(const QByteArray &target)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray random(randomLength, 'x');
    for (char &c : random)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return target.left(target.lastIndexOf('/') + 1) + '.' + nameOf(target) + '.' + random + temporaryEnding;
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `entry` is exactly a temporary name temporaryName() gives `name`.
bool isTemporaryOf(const char *entry, const QByteArray &name)
{
    const std::size_t ending = sizeof temporaryEnding - 1;
    if (std::strlen(entry) != 1 + std::size_t(name.size()) + 1 + randomLength + ending)
        return false;
    const char *random = entry + 1 + name.size() + 1;
    if (entry[0] != '.' || std::memcmp(entry + 1, name.constData(), std::size_t(name.size())) != 0
        || random[-1] != '.')
        return false;
    for (int i = 0; i < randomLength; ++i) {
        if (!isAsciiLetterOrDigit(random[i]))
            return false;
    }
    return std::memcmp(random + randomLength, temporaryEnding, ending) == 0;
}

// A write holds its temporary file locked until the file has taken the
// target's place or is gone: a temporary that can be locked belongs to a
// write that ended without finishing (its process was killed).
void removeIfAbandoned(int folder, const char *entry)
{
    const int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        // Nothing to report: at worst the file waits for the next write.
        (void)::unlinkat(folder, entry, 0);
    }
    ::close(fd);
}

// Removes the temporary files of earlier writes to `target` that were cut
// short, and only those: names of the writer's own form for this target,
// regular files of this user that no running write holds.
void removeAbandonedTemporaries(const QByteArray &target)
{
    const int folder = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR *listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!listing) {
        ::close(folder);
        return;
    }
    const QByteArray name = nameOf(target);
    while (const dirent *entry = ::readdir(listing)) {
        if (isTemporaryOf(entry->d_name, name))
            removeIfAbandoned(folder, entry->d_name);
    }
    ::closedir(listing);
    ::close(folder);
}

// Locks a temporary file just made through its descriptor. "taken" when
// a clean-up had it first: the write then takes another name. Where the
// file system has no locks the write goes on unlocked, and clean-ups,
// unable to lock, remove nothing there.
enum class Hold { held, taken, unlocked };

Hold holdTemporary(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Hold::taken : Hold::unlocked;
    // Locked only after a clean-up had removed it.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_nlink == 0)
        return Hold::taken;
    return Hold::held;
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
    const SaveInProgress saving;
    if (path.isEmpty() || path.contains(QChar(0)))
        return systemError(EINVAL);
    const Result<QByteArray> replaced = replacedFile(QFile::encodeName(path), QFileInfo(path).fileName());
    if (!replaced)
        return replaced.error();
    const QByteArray &target = replaced.value();
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;

    removeAbandonedTemporaries(target);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(target);
        fd = calls.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modeOf(mode));
        if (fd < 0 && errno != EEXIST)
            return systemError(errno);
        if (fd >= 0 && holdTemporary(fd) == Hold::taken) {
            ::close(fd);   // another write's clean-up has it, and removes it
            fd = -1;
        }
    }
    if (fd < 0)
        return systemError(EEXIST);
    // The lock lives as long as one descriptor of this opening is open: this
    // one stays until the rename, after the write's own close. Like the
    // first, it is closed in programs started meanwhile, or one of them
    // would hold the lock for as long as it runs.
    const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);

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
    if (!result)
        ::unlink(temporary.constData());
    if (holder >= 0)
        ::close(holder);
    if (!result)
        return result;
    return syncFolder(folderOf(target), calls);
}

void removeLeftoverTemporaries(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return;
    if (const Result<QByteArray> target = replacedFile(QFile::encodeName(path), QFileInfo(path).fileName()))
        removeAbandonedTemporaries(target.value());
}

} // namespace tavlora
