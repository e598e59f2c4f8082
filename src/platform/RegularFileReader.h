#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlora {

// The bytes of a regular file read with a size limit, or a note that the
// file is larger than the limit.
struct BoundedFile {
    QByteArray bytes;
    bool tooLarge = false;
};

// Whether a symbolic link in the last component is refused or followed to
// the regular file it names (users keep dotfiles in a repository and link them).
enum class FileLinks { Refuse, FollowToRegularFile };

// Reads a regular file without blocking: a FIFO, device or folder (also as
// a link's target) is refused before anything is read. The size is checked
// before reading and at most limit + 1 bytes are read, so a file that grows
// meanwhile is still caught. Failures are file-system errors naming the file.
Result<BoundedFile> readRegularFile(const QString &path, qint64 limit, FileLinks links = FileLinks::Refuse);

// "Couldn’t <verb> “name”: <reason>": the text of a passed-on file failure.
Error fileSystemError(const QString &verb, const QString &path, int errorNumber);

} // namespace tavlora
