#pragma once

#include "platform/RegularFileReader.h"

#include <QFile>

#include <memory>

namespace tavlora {

// Opens a regular file for reading by parts (a head and a tail of a long
// transcript or log) under the same rules as readRegularFile: opened without
// blocking, a FIFO, device or folder (also as a link's target) refused before
// anything is read. The caller bounds what it reads; the file is unbuffered,
// so a seek costs no read.
Result<std::unique_ptr<QFile>> openRegularFile(const QString &path, FileLinks links = FileLinks::Refuse);

} // namespace tavlora
