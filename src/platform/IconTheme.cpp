/*
 * Finds the picture file for an icon name in the freedesktop icon theme layout. Each theme's
 * index.theme is read into directories with size rules, and those directories are searched for
 * png, svg or xpm files. An exact size match returns at once, else the nearest size in that theme
 * is used. After that, the search goes depth first through inherited themes, then hicolor, then
 * plain pixmap folders. One ThemeSearch keeps a visited set across all of this, so no theme is
 * searched twice and inheritance loops end.
 */
#include "platform/IconTheme.h"

#include "platform/RegularFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <climits>

namespace tavlora {

namespace {

// Real index.theme files are tens of kilobytes (hicolor's lists 650 folders).
constexpr qint64 indexSizeLimit = 1 << 20;
// Themes inherit a few levels deep; a loop or a hostile chain stops here.
constexpr int inheritanceLimit = 16;
// The fallback theme, searched after the chosen one; it is the only theme given a built-in index
// when its index.theme is missing.
const QString hicolor = QStringLiteral("hicolor");

// One subfolder listed in index.theme with its sizing rule; threshold 2 and scale 1 are the
// defaults an index may override.
struct ThemeDirectory {
    enum class Type { fixed, scalable, threshold };

    QString path;
    Type type = Type::threshold;
    int size = 0;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    int scale = 1;

    // Made for pictures of `wanted` pixels.
    bool matches(int wanted) const
    {
        // A scaled folder never counts as an exact match, but it can still be chosen as the
        // nearest by distance.
        if (scale != 1)
            return false;
        switch (type) {
        case Type::fixed: return size == wanted;
        case Type::scalable: return minSize <= wanted && wanted <= maxSize;
        // With size 48 and threshold 2, pictures of 46 to 50 pixels match.
        case Type::threshold: return size - threshold <= wanted && wanted <= size + threshold;
        }
        return false;
    }

    // How far its pictures are from `wanted` pixels.
    int distance(int wanted) const
    {
        const auto outside = [wanted](int low, int high) {
            // Zero inside the range, else the gap to the nearer end: a range of 8 to 512 with 600
            // wanted gives 88.
            return wanted < low ? low - wanted : wanted > high ? wanted - high : 0;
        };
        switch (type) {
        // Scale multiplies the nominal size: size 24 at scale 2 is 48 pixels, 16 away from 32.
        case Type::fixed: return qAbs(size * scale - wanted);
        case Type::scalable: return outside(minSize * scale, maxSize * scale);
        case Type::threshold: return outside((size - threshold) * scale, (size + threshold) * scale);
        }
        return INT_MAX;
    }
};

struct ThemeIndex {
    QStringList inherits;
    QList<ThemeDirectory> directories;
};

using KeyGroups = QHash<QString, QHash<QString, QString>>;

// "[group]" and "key=value" lines; the first of each key in a group counts.
KeyGroups keyGroups(const QByteArray &bytes)
{
    KeyGroups groups;
    // Until the first "[group]" line there is no group, so keys above it are dropped.
    QHash<QString, QString> *group = nullptr;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // operator[] creates the group; a repeated header reopens the same group, so its
            // earlier keys still come first.
            group = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // The key before "=" must not be empty, and a key already present keeps its first value.
        if (group && eq > 0 && !group->contains(line.left(eq).trimmed()))
            group->insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const QString &value)
{
    QStringList items;
    // Blank items are dropped, so "a, ,b" gives [a, b].
    for (const QString &item : value.split(u',')) {
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    }
    return items;
}

ThemeDirectory themeDirectory(const QString &path, const QHash<QString, QString> &keys)
{
    ThemeDirectory directory;
    directory.path = path;
    // A missing or non-numeric Size gives 0, and readIndex drops such directories.
    directory.size = keys.value(QStringLiteral("Size")).toInt();
    const QString type = keys.value(QStringLiteral("Type"));
    // Any Type other than Fixed or Scalable, missing included, is treated as Threshold.
    directory.type = type == QStringLiteral("Fixed")      ? ThemeDirectory::Type::fixed
        : type == QStringLiteral("Scalable")               ? ThemeDirectory::Type::scalable
                                                           : ThemeDirectory::Type::threshold;
    const auto number = [&keys](const char *key, int fallback) {
        bool ok = false;
        const int value = keys.value(QLatin1String(key)).toInt(&ok);
        return ok ? value : fallback;
    };
    // MinSize and MaxSize fall back to Size when absent or not numbers.
    directory.minSize = number("MinSize", directory.size);
    directory.maxSize = number("MaxSize", directory.size);
    directory.threshold = number("Threshold", 2);
    // The scale is held at 1 or more, so a zero or negative Scale cannot shrink distances to 0.
    directory.scale = qMax(1, number("Scale", 1));
    return directory;
}

// hicolor's index comes with the hicolor-icon-theme package; without it,
// its folders of application icons are looked at all the same.
ThemeIndex usualHicolor()
{
    ThemeIndex index;
    // These folders keep the default threshold type with threshold 2, so "48x48/apps" matches 46
    // to 50 pixels.
    for (const int size : {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512}) {
        ThemeDirectory directory;
        directory.path = QStringLiteral("%1x%1/apps").arg(size);
        directory.size = directory.minSize = directory.maxSize = size;
        index.directories << directory;
    }
    ThemeDirectory scalable;
    scalable.path = QStringLiteral("scalable/apps");
    scalable.type = ThemeDirectory::Type::scalable;
    // The scalable folder covers 8 to 512 pixels.
    scalable.size = 128;
    scalable.minSize = 8;
    scalable.maxSize = 512;
    index.directories << scalable;
    return index;
}

// The first index.theme of the theme among the folders.
std::optional<ThemeIndex> readIndex(const QStringList &themeFolders, const QString &theme)
{
    // The first folder holding a readable index with an "Icon Theme" group wins; a missing,
    // unreadable or tooLarge file moves on to the next folder.
    for (const QString &folder : themeFolders) {
        const Result<BoundedFile> file = readRegularFile(folder + u'/' + theme + QStringLiteral("/index.theme"),
                                                         indexSizeLimit, FileLinks::FollowToRegularFile);
        if (!file || file->tooLarge)
            continue;
        const KeyGroups groups = keyGroups(file->bytes);
        const auto main = groups.constFind(QStringLiteral("Icon Theme"));
        if (main == groups.constEnd())
            continue;
        ThemeIndex index;
        index.inherits = listValue(main->value(QStringLiteral("Inherits")));
        for (const QString &path : listValue(main->value(QStringLiteral("Directories")))) {
            // A directory with no section of its own gets an empty key set, hence size 0, and is
            // left out.
            const ThemeDirectory directory = themeDirectory(path, groups.value(path));
            if (directory.size > 0)
                index.directories << directory;
        }
        return index;
    }
    // Any other theme without an index gives nothing, and the themes it inherits are not searched
    // either.
    if (theme == hicolor)
        return usualHicolor();
    return std::nullopt;
}

// A picture of the icon in one of the folders; regular files only, so a
// FIFO or a device put there is passed over.
std::optional<QString> pictureIn(const QString &folder, const QString &name)
{
    // Within one folder png is tried before svg, then xpm; the first regular file found wins.
    for (const char *extension : {".png", ".svg", ".xpm"}) {
        const QString file = folder + u'/' + name + QLatin1String(extension);
        if (QFileInfo(file).isFile())
            return file;
    }
    return std::nullopt;
}

// The theme's picture made for the size, else its nearest one.
std::optional<QString> lookupInTheme(const ThemeIndex &index, const QStringList &roots, const QString &name, int size)
{
    // The best non-matching picture so far, carried across directories in index order.
    std::optional<QString> closest;
    int closestDistance = INT_MAX;
    for (const ThemeDirectory &directory : index.directories) {
        const int distance = directory.distance(size);
        // A directory is looked at only when it matches or is strictly nearer than the best so
        // far, so ties keep the earlier directory.
        if (!directory.matches(size) && distance >= closestDistance)
            continue;
        for (const QString &root : roots) {
            const QString folder = root + u'/' + directory.path;
            if (!QFileInfo(folder).isDir())   // one look here saves three in it
                continue;
            const std::optional<QString> picture = pictureIn(folder, name);
            if (!picture)
                continue;
            if (directory.matches(size))
                return picture;
            closest = picture;
            closestDistance = distance;
            // The first root that has the picture settles this directory; roots follow the theme
            // folder order, so ~/.icons comes before the system folders.
            break;
        }
    }
    return closest;
}

class ThemeSearch {
public:
    ThemeSearch(const IconThemeFolders &folders, const QString &name, int size)
        : m_folders(folders)
        , m_name(name)
        , m_size(size)
    {
    }

    // The theme, then the themes it inherits, depth first.
    std::optional<QString> find(const QString &theme, int depth = 0)
    {
        // The search stops beyond 16 levels, for an empty name, for a name with "/" that could
        // leave the theme folder, or for a theme already searched.
        if (depth > inheritanceLimit || theme.isEmpty() || theme.contains(u'/') || m_visited.contains(theme))
            return std::nullopt;
        // The theme is marked before its index is read, so a theme without an index is also not
        // tried again.
        m_visited.insert(theme);
        const std::optional<ThemeIndex> index = readIndex(m_folders.themeFolders, theme);
        if (!index)
            return std::nullopt;
        // Every theme folder that has this theme's folder is a root, not only the one whose index
        // was read.
        QStringList roots;
        for (const QString &folder : m_folders.themeFolders) {
            if (QFileInfo(folder + u'/' + theme).isDir())
                roots << folder + u'/' + theme;
        }
        if (std::optional<QString> found = lookupInTheme(*index, roots, m_name, m_size))
            return found;
        // Inherited themes are searched depth first, in the order Inherits lists them.
        for (const QString &parent : index->inherits) {
            if (std::optional<QString> found = find(parent, depth + 1))
                return found;
        }
        return std::nullopt;
    }

private:
    // The search holds references, so the folders and name must outlive it; findThemeIcon keeps it
    // on the stack for one lookup.
    const IconThemeFolders &m_folders;
    const QString &m_name;
    int m_size;
    // Shared by both find calls in findThemeIcon.
    QSet<QString> m_visited;
};

bool isPlainIconName(const QString &name)
{
    // The name must be a single file name of 1 to 255 characters, with no "/", no NUL, and not "."
    // or "..", so the joined paths stay inside the searched folders.
    return !name.isEmpty() && name.size() <= 255 && !name.contains(u'/') && !name.contains(QChar(0))
        && name != QStringLiteral(".") && name != QStringLiteral("..");
}

} // namespace

IconThemeFolders IconThemeFolders::fromEnvironment(const QString &theme)
{
    IconThemeFolders folders;
    folders.theme = theme;
    // ~/.icons comes first, then each data location's "icons" in Qt's order; pixmap folders come
    // from the same data locations.
    folders.themeFolders << QDir::homePath() + QStringLiteral("/.icons");
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        folders.themeFolders << data + QStringLiteral("/icons");
        folders.pixmapFolders << data + QStringLiteral("/pixmaps");
    }
    return folders;
}

std::optional<QString> findThemeIcon(const IconThemeFolders &folders, const QString &name, int size)
{
    if (!isPlainIconName(name))
        return std::nullopt;
    ThemeSearch search(folders, name, size);
    // When the chosen theme inherits hicolor, hicolor is already marked visited and the second
    // call returns at once.
    if (std::optional<QString> found = search.find(folders.theme))
        return found;
    if (std::optional<QString> found = search.find(hicolor))
        return found;
    // Pixmap folders are a last resort: they are searched directly, with no size rules.
    for (const QString &folder : folders.pixmapFolders) {
        if (std::optional<QString> found = pictureIn(folder, name))
            return found;
    }
    return std::nullopt;
}

} // namespace tavlora
