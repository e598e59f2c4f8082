#include "model/LauncherFace.h"

#include "platform/DesktopEntry.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>

namespace tavlora {

LauncherFaces::LauncherFaces(Scheduler &scheduler, IconImage image, QString locale)
    : m_scheduler(scheduler)
    , m_image(std::move(image))
    , m_locale(std::move(locale))
    , m_jobs(std::make_unique<CancellableJobs>())
{
}

LauncherFaces::~LauncherFaces()
{
    if (m_iconCheck)
        m_scheduler.cancel(*m_iconCheck);
}

LauncherFace LauncherFaces::face(const LauncherConfiguration &configuration)
{
    if (const auto app = configuration.standardApp())
        return {app->name, app->symbol, {}};
    LauncherFace face{configuration.name(), QStringLiteral("app"), {}};
    const std::optional<QString> path = configuration.expandedPath();
    if (!path)
        return face;
    const FileStamp stamp = stampOf(*path);
    auto entry = m_entries.find(*path);
    if (entry == m_entries.end() || entry->stale || entry->stamp != stamp) {
        if (entry == m_entries.end())
            entry = m_entries.insert(*path, {});
        entry->stamp = stamp;
        entry->stale = false;
        watch(*path);
        const std::optional<DesktopEntry> read =
            stamp.size < 0 ? std::nullopt : DesktopEntry::read(*path, m_locale);
        entry->name = read ? read->name : QString();
        entry->iconName = read ? read->icon : QString();
        // The icon shown stays until the new one is drawn.
        if (!entry->iconName.isEmpty() && m_image) {
            drawIcon(*path, stamp);
        } else {
            entry->icon.clear();
            entry->iconFile.clear();
        }
    }
    if (!entry->name.isEmpty())
        face.name = entry->name;
    face.icon = entry->icon;
    return face;
}

LauncherFaces::FileStamp LauncherFaces::stampOf(const QString &path)
{
    const QFileInfo file(path);   // follows a link, as the reader does
    if (!file.isFile())
        return {};
    return {file.size(), file.lastModified()};
}

void LauncherFaces::drawIcon(const QString &path, const FileStamp &version)
{
    ++m_drawing;
    m_jobs->run<DrawnIcon>([image = m_image, icon = m_entries.value(path).iconName] { return image(icon); },
                           [this, path, version](DrawnIcon drawn) {
                               --m_drawing;
                               const auto entry = m_entries.find(path);
                               // An entry that changed meanwhile has its own drawing under way.
                               if (entry == m_entries.end() || entry->stamp != version)
                                   return;
                               entry->iconFile = drawn.file;
                               entry->iconVersion = drawn.version;
                               if (!drawn.file.isEmpty())
                                   watch(drawn.file);
                               if (entry->icon == drawn.image)
                                   return;
                               entry->icon = std::move(drawn.image);
                               if (m_changed)
                                   m_changed();
                           });
}

// Watched anew after each read or drawing: a file replaced by a rename is
// another file. The folder tells of the file being made, removed or
// replaced; the file itself of edits in place.
void LauncherFaces::watch(const QString &path)
{
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        const auto changed = [this](const QString &path) { watchedPathChanged(path); };
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(), changed);
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(), changed);
    }
    if (m_watcher->files().contains(path))
        m_watcher->removePath(path);
    QStringList paths;
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder))
        paths << folder;
    if (QFileInfo(path).isFile())
        paths << path;
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

void LauncherFaces::watchedPathChanged(const QString &changed)
{
    entriesChanged();
    iconsMayHaveChanged(changed);
}

// A folder also changes for its other files: only a change of an entry
// read before counts, and only once until the entry is read again, or an
// entry never shown again would report every later change in its folder.
void LauncherFaces::entriesChanged()
{
    bool newlyStale = false;
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (!entry->stale && stampOf(entry.key()) != entry->stamp) {
            entry->stale = true;
            newlyStale = true;
        }
    }
    if (newlyStale && m_changed)
        m_changed();
}

// A change of an icon file, or in its folder: the files are compared a
// moment later, once for the whole burst.
void LauncherFaces::iconsMayHaveChanged(const QString &changed)
{
    if (m_iconCheck)
        return;
    const bool iconFolder = std::any_of(m_entries.cbegin(), m_entries.cend(), [&changed](const Entry &entry) {
        return !entry.stale && !entry.iconFile.isEmpty()
            && (entry.iconFile == changed || QFileInfo(entry.iconFile).absolutePath() == changed);
    });
    if (!iconFolder)
        return;
    m_iconCheck = m_scheduler.schedule(iconCheckDelayMs, [this] {
        m_iconCheck.reset();
        redrawChangedIcons();
    });
}

// The icons whose file is another version than the one drawn are drawn
// again; only a picture that differs is reported. An entry that changed is
// read, and its icon drawn, anew when next shown.
void LauncherFaces::redrawChangedIcons()
{
    for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry) {
        if (entry->stale || entry->iconFile.isEmpty())
            continue;
        if (fileVersionOf(entry->iconFile) != entry->iconVersion)
            drawIcon(entry.key(), entry->stamp);
    }
}

} // namespace tavlora
