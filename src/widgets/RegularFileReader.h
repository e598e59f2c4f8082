#pragma once

#include "widgets/WidgetError.h"

#include <QByteArray>
#include <QString>

namespace tavlora {

// The bytes of a regular file read with a size limit, or a note that the
// file is larger than the limit.
struct BoundedFile {
    QByteArray bytes;
    bool tooLarge = false;
};

// Reads a regular file without following a symbolic link in its last
// component and without blocking: a FIFO, device or folder is refused before
// anything is read. The size is checked before reading and at most
// limit + 1 bytes are read, so a file that grows meanwhile is still caught.
// Failures are file-system errors naming the file.
Result<BoundedFile> readRegularFile(const QString &path, qint64 limit);

// "Couldn’t <verb> “name”: <reason>": the text of a passed-on file failure.
WidgetError fileSystemError(const QString &verb, const QString &path, int errorNumber);

} // namespace tavlora
