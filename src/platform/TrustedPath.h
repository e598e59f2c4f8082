#pragma once

#include "platform/Error.h"

#include <QString>

namespace tavlora {

// Whether a file may be run as the user, checked as ssh checks its key files:
// the file and every folder from `top` down to it are owned by the user or
// root and writable by no one else, so nobody else can have planted or
// changed what runs. A symbolic link (the file's, or `top`'s own) is judged
// by what it leads to; for a file that lies outside `top` that way, the
// folders above it are checked up to the home folder or the root, where a
// root-owned shared folder with the sticky bit (such as /tmp) passes, as
// nobody can replace another's entries in it. The error names the first
// place that fails and why.
Result<void> checkTrustedPath(const QString &top, const QString &path);

} // namespace tavlora
