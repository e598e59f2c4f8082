#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tavlora::test {

// What a user's file can be instead of the small regular file a reader
// expects: each must be refused or read within bounds, never block.
enum class FileKind { fifo, deviceLink, linkLoop, folder, overSize, unreadable, regular };

inline const char *kindName(FileKind kind)
{
    switch (kind) {
    case FileKind::fifo: return "FIFO";
    case FileKind::deviceLink: return "link to /dev/zero";
    case FileKind::linkLoop: return "loop of links";
    case FileKind::folder: return "folder";
    case FileKind::overSize: return "over the size limit";
    case FileKind::unreadable: return "unreadable";
    case FileKind::regular: return "regular";
    }
    return "";
}

inline constexpr FileKind allFileKinds[] = {FileKind::fifo,     FileKind::deviceLink, FileKind::linkLoop,
                                            FileKind::folder,   FileKind::overSize,   FileKind::unreadable,
                                            FileKind::regular};

// Root reads files whatever their mode: there an unreadable file cannot be
// made, and the case is left out.
inline bool canMake(FileKind kind)
{
    return kind != FileKind::unreadable || ::geteuid() != 0;
}

// Runs `check` for every kind this process can make, traced by its name.
template <typename Check>
void forEachFileKind(Check check)
{
    for (const FileKind kind : allFileKinds) {
        if (!canMake(kind))
            continue;
        SCOPED_TRACE(kindName(kind));
        check(kind);
    }
}

// Puts a file of `kind` at `path` (replacing what is there, creating its
// folder). A regular or unreadable file holds `bytes`; an over-size one
// holds `bytes` followed by blanks past `limit`.
inline void makeFile(FileKind kind, const QString &path, const QByteArray &bytes, qint64 limit)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    const QByteArray native = QFile::encodeName(path);
    const auto write = [&](const QByteArray &content) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    };
    switch (kind) {
    case FileKind::fifo:
        ::mkfifo(native.constData(), 0600);
        break;
    case FileKind::deviceLink:
        QFile::link(QStringLiteral("/dev/zero"), path);
        break;
    case FileKind::linkLoop:
        QFile::link(path + QStringLiteral(".other"), path);
        QFile::remove(path + QStringLiteral(".other"));
        QFile::link(path, path + QStringLiteral(".other"));
        break;
    case FileKind::folder:
        QDir().mkpath(path);
        break;
    case FileKind::overSize:
        write(bytes + QByteArray(limit + 1 - bytes.size() > 0 ? limit + 1 - bytes.size() : 1, ' '));
        break;
    case FileKind::unreadable:
        write(bytes);
        ::chmod(native.constData(), 0);
        break;
    case FileKind::regular:
        write(bytes);
        break;
    }
}

} // namespace tavlora::test
