#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

namespace tavlora {

// The support folder holds the user's note and widget storage: a folder we
// create is readable by its owner only (0700), and so is each missing
// folder above it that we create on the way (~/.local, ~/.local/share), as
// the XDG base directories ask; an existing one is left as it is.
Result<void> ensurePrivateFolder(const QString &folder);

// The application's own support folder: created as ensurePrivateFolder does,
// and, when it already exists as a folder of the user's that others may
// enter (left so by an earlier version, or made by hand), made 0700 too:
// nobody else has business in it. A link in its place is left as the user
// made it.
Result<void> ensureOwnPrivateFolder(const QString &folder);

// Opens a log file of ours for reading and appending. A missing one is
// created 0600, and an existing one open to others is made 0600. A symbolic
// link in its place is refused, never followed, as is anything but a
// regular file (a FIFO, a device); the error says why.
Result<std::unique_ptr<QFile>> openPrivateLogFile(const QString &path);

// Whether `path` still names the file that `file` holds open: false once it
// was removed or something else was put in its place.
bool namesOpenFile(const QString &path, const QFile &file);

// The system calls an atomic write makes, one method each, so a test can
// fail any step the way a full disk does. Each answers like the call it
// stands for: -1 with errno set on failure.
class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;

    virtual int open(const char *path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void *data, size_t size);
    virtual int fsync(int fd);
    virtual int fstat(int fd, struct stat *info);
    virtual int close(int fd);
    virtual int rename(const char *from, const char *to);

    // The calls of this system.
    static FileSystemCalls &system();
};

// Writes a whole file atomically, readable and writable by its owner only
// (0600). The folder must exist. The error carries the system's description.
Result<void> writePrivateFile(const QString &path, const QByteArray &bytes,
                              FileSystemCalls &calls = FileSystemCalls::system());

// Writes a whole file atomically with the given mode, which the new file
// has before any byte is written: a temporary file beside the target gets
// every byte (each write checked), is synced and its size compared with
// the bytes, and only then replaces the target; the folder is synced after
// that. On any failure before the replacement the temporary file is
// removed and the old file stays as it was; a failed sync of the folder
// after it is reported all the same. Errors carry the system's description.
//
// A symbolic link is followed to the regular file it finally names, which
// is replaced in its own folder, so the link stays; a link to anything
// else, a dangling link or a loop is refused.
//
// The temporary file is named "." + the target's name + "." + eight letters
// or digits + ".tmp" and is locked (flock) while the write runs. Each write
// first removes what earlier writes to the same target left when they were
// killed: files of exactly that form, of this user, that no write holds.
Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode,
                                 FileSystemCalls &calls = FileSystemCalls::system());

// Removes what writes to `path` that were killed left beside it, as a
// write does first; for files whose next write may be far off.
void removeLeftoverTemporaries(const QString &path);

} // namespace tavlora
