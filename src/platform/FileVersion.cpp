/*
 * Fills a FileVersion from stat, which follows links, with the modification time in nanoseconds;
 * any stat failure gives the all -1 default.
 */
#include "platform/FileVersion.h"

#include <QFile>

#include <sys/stat.h>

namespace tavlora {

FileVersion fileVersionOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace tavlora
