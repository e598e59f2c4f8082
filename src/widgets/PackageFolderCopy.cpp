/*
 * Copies a package tree folder by folder and file by file, stopping at the first failure, and
 * refuses symbolic links as well as anything readRegularFile() refuses. deleteItem() removes a
 * path without following a link.
 */
#include "widgets/PackageFolderCopy.h"

#include "platform/PrivateFiles.h"

#include "platform/RegularFileReader.h"
#include "widgets/WidgetPackage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace tavlora {

namespace {

Result<void> makeFolder(const QString &path)
{
    // mkdir fails when the path exists, which keeps the rule that the destination must be new.
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0)
        return fileSystemError(QStringLiteral("create"), path, errno);
    return {};
}

Result<void> copyFile(const QFileInfo &source, const QString &destination)
{
    const Result<BoundedFile> file = readRegularFile(source.filePath(), WidgetPackage::maximumBytes);
    if (!file)
        return file.error();
    if (file->tooLarge)
        return Error{QStringLiteral("Package exceeds 10 MB or 250 files")};
    // The copy goes into a folder of its own that is still being filled.
    if (Result<void> written = writeFileAtomically(destination, file->bytes, source.permissions()); !written)
        return Error::fileSystem(
            QStringLiteral("Couldn’t copy “%1”: %2").arg(source.fileName(), written.error().localizedDescription()));
    return {};
}

} // namespace

Result<void> copyPackageFolder(const QString &source, const QString &destination)
{
    const QString from = QDir::cleanPath(source);
    // Checked before isDir(), which follows links.
    if (QFileInfo(from).isSymLink())
        return Error{QStringLiteral("Symbolic links are not allowed")};
    if (!QFileInfo(from).isDir())
        return Error{QStringLiteral("Cannot read package")};
    if (auto made = makeFolder(destination); !made)
        return made;

    // Hidden and system entries are included, so a FIFO reaches copyFile() and is refused there
    // instead of being skipped.
    QDirIterator walk(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo item = walk.fileInfo();
        // With from "/a/pkg" and item "/a/pkg/img/x.png", the target is destination +
        // "/img/x.png".
        const QString target = destination + item.filePath().mid(from.size());
        if (item.isSymLink())
            return Error{QStringLiteral("Symbolic links are not allowed")};
        const Result<void> copied = item.isDir() ? makeFolder(target) : copyFile(item, target);
        if (!copied)
            return copied;
    }
    return {};
}

Result<void> deleteItem(const QString &path)
{
    const QFileInfo item(QDir::cleanPath(path));
    // A dangling link does not exist but is still a link, so it is removed too.
    if (!item.exists() && !item.isSymLink())
        return {};
    // isDir() follows links, so a link to a folder is removed as a file, leaving its target alone.
    const bool removed = item.isDir() && !item.isSymLink() ? QDir(item.filePath()).removeRecursively()
                                                           : QFile::remove(item.filePath());
    if (!removed)
        return Error::fileSystem(QStringLiteral("Couldn’t remove “%1”.").arg(item.fileName()));
    return {};
}

} // namespace tavlora
