#include "model/LauncherFace.h"

#include "platform/DesktopEntry.h"

#include <QFileInfo>

namespace tavlora {

LauncherFaces::LauncherFaces(IconImage image, QString locale)
    : m_image(std::move(image))
    , m_locale(std::move(locale))
    , m_jobs(std::make_unique<CancellableJobs>())
{
}

LauncherFaces::~LauncherFaces() = default;

LauncherFace LauncherFaces::face(const LauncherConfiguration &configuration)
{
    if (const auto app = configuration.standardApp())
        return {app->name, app->symbol, {}};
    LauncherFace face{configuration.name(), QStringLiteral("app"), {}};
    const std::optional<QString> path = configuration.expandedPath();
    if (!path)
        return face;
    const QFileInfo file(*path);   // follows a link, as the reader does
    if (!file.isFile()) {
        m_entries.remove(*path);
        return face;
    }
    Entry &entry = m_entries[*path];
    if (entry.size != file.size() || entry.modified != file.lastModified()) {
        entry.size = file.size();
        entry.modified = file.lastModified();
        const std::optional<DesktopEntry> read = DesktopEntry::read(*path, m_locale);
        entry.name = read ? read->name : QString();
        // The icon shown stays until the new one is drawn.
        if (read && !read->icon.isEmpty() && m_image)
            drawIcon(*path, read->icon, entry);
        else
            entry.icon.clear();
    }
    if (!entry.name.isEmpty())
        face.name = entry.name;
    face.icon = entry.icon;
    return face;
}

void LauncherFaces::drawIcon(const QString &path, const QString &icon, const Entry &version)
{
    ++m_drawing;
    m_jobs->run<QString>([image = m_image, icon] { return image(icon); },
                         [this, path, modified = version.modified, size = version.size](QString drawn) {
                             --m_drawing;
                             const auto entry = m_entries.find(path);
                             // An entry that changed meanwhile has its own drawing under way.
                             if (entry == m_entries.end() || entry->modified != modified || entry->size != size
                                 || entry->icon == drawn)
                                 return;
                             entry->icon = std::move(drawn);
                             if (m_changed)
                                 m_changed();
                         });
}

} // namespace tavlora
