#include "model/LauncherFace.h"

#include "platform/DesktopEntry.h"

#include <QFileInfo>

namespace tavlora {

LauncherFaces::LauncherFaces(IconImage image, QString locale) : m_image(std::move(image)), m_locale(std::move(locale))
{
}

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
        entry.icon = read && !read->icon.isEmpty() && m_image ? m_image(read->icon) : QString();
    }
    if (!entry.name.isEmpty())
        face.name = entry.name;
    face.icon = entry.icon;
    return face;
}

} // namespace tavlora
