/*
 * Resolves launch identifiers to URLs or desktop entry files and opens them. locate tries an
 * identifier's candidates in order: the first URL is returned as it is, or the first plain entry
 * name found in one of the application folders. open sends URLs to openUrlWatched and absolute
 * .desktop paths to startWatched with "gio launch". Anything else is reported through done at
 * once.
 */
#include "platform/linux/DesktopAppLauncher.h"

#include "platform/linux/WatchedStart.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace tavlora {

namespace {

QString expandedUrl(const QString &target)
{
    if (target == QStringLiteral("file://~"))
        return QUrl::fromLocalFile(QDir::homePath()).toString();
    return target;
}

} // namespace

DesktopAppLauncher::DesktopAppLauncher(QMap<QString, QStringList> targets, QStringList applicationFolders)
    : m_targets(std::move(targets))
    , m_folders(applicationFolders.isEmpty()
                    ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)
                    : std::move(applicationFolders))
{
}

bool DesktopAppLauncher::isUrl(const QString &target)
{
    // An absolute path stays a file even when a folder name holds "://".
    return !target.startsWith(u'/') && target.contains(QStringLiteral("://"));
}

std::optional<QString> DesktopAppLauncher::locate(const QString &bundleID) const
{
    for (const QString &candidate : m_targets.value(bundleID)) {
        if (isUrl(candidate))
            return expandedUrl(candidate);
        // An id is a plain file name; anything with a folder in it is ignored.
        if (candidate.contains(u'/') || !candidate.endsWith(QStringLiteral(".desktop")))
            continue;
        // The first folder that holds the entry wins, so an earlier folder hides a same-named
        // entry in a later one.
        for (const QString &folder : m_folders) {
            const QString path = QDir(folder).filePath(candidate);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return std::nullopt;
}

bool DesktopAppLauncher::exists(const QString &target) const
{
    return isUrl(target) || QFileInfo(target).isFile();
}

void DesktopAppLauncher::open(const QString &target, Done done)
{
    // A null callback becomes a no-op, so every branch below can call done without checking it.
    if (!done)
        done = [](std::optional<QString>) {};
    if (isUrl(target))
        openUrlWatched(expandedUrl(target), std::move(done));
    else if (QFileInfo(target).isAbsolute() && target.endsWith(QStringLiteral(".desktop")))
        startWatched(QStringLiteral("gio"), {QStringLiteral("launch"), target}, std::move(done));
    else
        done(QStringLiteral("It isn’t an application’s desktop entry."));
}

} // namespace tavlora
