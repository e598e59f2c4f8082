#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tavlora {

Result<void> ensurePrivateFolder(const QString &folder)
{
    // Cleaned first: with a trailing slash the folder itself would be made
    // as a "parent", with the usual mode.
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.isDir())
        return {};
    if (info.exists())
        return WidgetError::fileSystem(QStringLiteral("“%1” is not a folder.").arg(info.fileName()));
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return WidgetError::fileSystem(QStringLiteral("The folder “%1” couldn’t be created.").arg(parent));
    // mkdir with explicit permissions sets the mode at creation, so the folder
    // is never briefly open to others.
    if (!QDir().mkdir(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        && !QFileInfo(info.absoluteFilePath()).isDir())
        return WidgetError::fileSystem(QStringLiteral("The folder “%1” couldn’t be created.").arg(info.fileName()));
    return {};
}

Result<void> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    return writeFileAtomically(path, bytes, QFile::ReadOwner | QFile::WriteOwner);
}

Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return WidgetError::fileSystem(file.errorString());
    // Applied to the temporary file before any byte is written.
    if (!file.setPermissions(mode)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return WidgetError::fileSystem(error);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return WidgetError::fileSystem(error);
    }
    if (!file.commit())
        return WidgetError::fileSystem(file.errorString());
    return {};
}

} // namespace tavlora
