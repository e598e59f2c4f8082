#include "platform/TrustedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path with every link resolved, or the reason it cannot be.
Result<QString> resolved(const QString &path)
{
    char *real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return Error::fileSystem(QStringLiteral("%1 can’t be checked: %2").arg(path, systemError(errno)));
    const QString result = QFile::decodeName(real);
    ::free(real);
    return result;
}

// One place: owned by the user or root, writable by its owner alone (or,
// where `sharedFolderPasses`, a root-owned sticky folder).
Result<void> checkOne(const QString &path, bool sharedFolderPasses)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Error::fileSystem(QStringLiteral("%1 can’t be checked: %2").arg(path, systemError(errno)));
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return Error{QStringLiteral("%1 is owned by another user (uid %2)").arg(path).arg(info.st_uid)};
    const bool sharedSticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && info.st_uid == 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(sharedFolderPasses && sharedSticky))
        return Error{QStringLiteral("%1 can be changed by other users (mode %2)")
                               .arg(path)
                               .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))};
    return {};
}

bool isInside(const QString &path, const QString &folder)
{
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

} // namespace

Result<void> checkTrustedPath(const QString &top, const QString &path)
{
    const Result<QString> folder = resolved(top);
    if (!folder)
        return folder.error();
    const Result<QString> file = resolved(path);
    if (!file)
        return file.error();
    if (Result<void> checked = checkOne(*folder, false); !checked)
        return checked;
    const bool inside = isInside(*file, *folder);
    const Result<QString> homeFolder = resolved(QDir::homePath());
    const QString home = homeFolder ? *homeFolder : QDir::homePath();
    // From the file upwards: to `top` when it lies there, else to the home
    // folder or the root.
    QString place = *file;
    for (;;) {
        if (place == *folder)
            return {};
        if (Result<void> checked = checkOne(place, !inside && place != *file); !checked)
            return checked;
        if (place == home || place == QStringLiteral("/"))
            return {};
        place = QFileInfo(place).path();
    }
}

} // namespace tavlora
