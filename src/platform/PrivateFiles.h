#pragma once

#include "widgets/WidgetError.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace tavlora {

// The support folder holds the user's note and widget storage: a folder we
// create is readable by its owner only (0700); an existing one is left as
// it is. Missing parents are created with the usual mode.
Result<void> ensurePrivateFolder(const QString &folder);

// Writes a whole file atomically (a temporary file that replaces the old
// one), readable and writable by its owner only (0600). The folder must
// exist. The error carries the system's description.
Result<void> writePrivateFile(const QString &path, const QByteArray &bytes);

// The same with the given mode, which the temporary file carries before any
// byte is written.
Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode);

} // namespace tavlora
