#pragma once

#include "platform/FileVersion.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

// An icon as drawn for a page: its image URL, empty when nothing could be
// drawn, and the picture file it was drawn from, or would have been, so
// that a change of that file can draw it again; empty when no file was
// found for it. The file's version is taken before it is read: a change
// after it always shows as another version.
struct DrawnIcon {
    QString image;
    QString file;
    FileVersion version;
    bool operator==(const DrawnIcon &) const = default;
};

// Where icons named by a theme are looked for, as the freedesktop Icon
// Theme standard lays them out.
struct IconThemeFolders {
    QStringList themeFolders;    // folders of themes, first wins: ~/.icons, then each data folder's "icons"
    QStringList pixmapFolders;   // loose pictures: each data folder's "pixmaps"
    QString theme;               // the desktop's icon theme; empty or "hicolor": hicolor alone

    // The folders of this session ($HOME, $XDG_DATA_HOME, $XDG_DATA_DIRS)
    // with the given theme.
    static IconThemeFolders fromEnvironment(const QString &theme);
};

// The picture file that draws icon `name` best at `size` pixels: the theme
// and the themes it inherits, then hicolor, each preferring a folder made
// for that size, then the nearest; then the loose pictures. Only regular
// files (or links to them) are chosen; the pictures are looked at, never
// opened, and each theme's index.theme is read through the bounded reader.
// None when no theme has the icon, or `name` is no plain icon name.
std::optional<QString> findThemeIcon(const IconThemeFolders &folders, const QString &name, int size);

} // namespace tavlora
