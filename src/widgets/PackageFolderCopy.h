#pragma once

#include "platform/Error.h"

#include <QString>

namespace tavlora {

// Copies a package folder with everything in it to a new location (which must
// not exist). Only folders and regular files are copied: a symbolic link is
// refused, and so is anything else (a FIFO would block the copy).
Result<void> copyPackageFolder(const QString &source, const QString &destination);

// Deletes a file or a folder with everything in it. A symbolic link is
// removed itself; its target is never touched.
Result<void> deleteItem(const QString &path);

} // namespace tavlora
