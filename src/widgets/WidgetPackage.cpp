/*
 * Validates a widget package folder and resolves paths inside it. read() first walks the whole
 * folder for symbolic links, item count and total size. It then reads the manifest with a size
 * bound, decodes it, checks its fields, and resolves its entry through resource() to an existing
 * HTML file. resource() keeps any package-relative path strictly below the root and refuses a
 * symbolic link at any step of the path.
 */
#include "widgets/WidgetPackage.h"

#include "platform/RegularFileReader.h"
#include "widgets/TextLength.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace tavlora {

namespace {

Error invalid(const char *message)
{
    return Error{QString::fromUtf8(message)};
}

// Symbolic-link test that never follows the last component; a trailing
// slash would make the system follow it.
bool isSymbolicLink(const QString &path)
{
    // QFileInfo on "dir/" would look through a link named "dir", so the path is cleaned of its
    // trailing slash first.
    return QFileInfo(QDir::cleanPath(path)).isSymLink();
}

std::optional<Error> checkLimits(const QString &folder)
{
    // A link is refused whatever it points at, even nothing.
    if (isSymbolicLink(folder))
        return invalid("Symbolic links are not allowed");
    // The folder itself is tested for a link before isDir(), which would follow one.
    if (!QFileInfo(folder).isDir() || !QDir(folder).isReadable())
        return invalid("Cannot read package");

    // System lists broken links, FIFOs and sockets too; links are not followed.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    qint64 count = 0;
    qint64 total = 0;
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo item = walk.fileInfo();
        if (item.isSymLink())
            return invalid("Symbolic links are not allowed");
        // Directories count as items of size 0.
        const qint64 size = item.isFile() ? item.size() : 0;
        // The check comes before adding, so the 251st item is refused. For example, a total of
        // 9,999,000 bytes plus a 2,000-byte file is also refused.
        if (total + size > WidgetPackage::maximumBytes || count == WidgetPackage::maximumItems)
            return invalid("Package exceeds 10 MB or 250 files");
        ++count;
        total += size;
    }
    return std::nullopt;
}

bool isNetworkOrigin(const QString &origin)
{
    // The pattern allows one or more dot-separated letter, digit and hyphen labels and an optional
    // port without a leading zero. It allows no path, trailing slash or user info.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("https://[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*(:[1-9][0-9]{0,4})?")));
    const QRegularExpressionMatch match = form.match(origin);
    if (!match.hasMatch())
        return false;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    // The pattern accepts a port such as 99999, which this range check refuses.
    return url.port() == -1 || (url.port() >= 1 && url.port() <= 65535);
}

bool isValidWidth(double width)
{
    return std::isfinite(width) && width >= 220 && width <= 1100;
}

std::optional<Error> checkManifest(const WidgetManifest &manifest)
{
    if (manifest.apiVersion != 1)
        return Error{QStringLiteral("Unsupported widget API ") + QString::number(manifest.apiVersion)};

    static const QRegularExpression identity(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9.-]{0,79}")));
    // The ID is at most 80 characters. The name is limited by graphemeCount, not by UTF-16 units.
    if (!identity.match(manifest.id).hasMatch() || manifest.name.isEmpty()
        || graphemeCount(manifest.name) > 80 || manifest.version.isEmpty())
        return invalid("Invalid widget identity");

    // A category that is present but only whitespace is refused, while an absent one passes.
    if (manifest.category
        && (manifest.category->trimmed().isEmpty() || graphemeCount(*manifest.category) > 40))
        return invalid("Category must contain 1–40 characters");

    for (const QString &permission : manifest.permissions) {
        if (!WidgetManifest::supportedPermissions().contains(permission))
            return invalid("Unsupported widget permission");
    }

    const bool mayUseNetwork = manifest.permissions.contains(QLatin1String("network"));
    // Only a non-empty origin list needs the network permission, so an empty list without it
    // passes.
    for (const QString &origin : manifest.networkOrigins.value_or(QStringList())) {
        if (!mayUseNetwork || !isNetworkOrigin(origin))
            return invalid("Network origins must be explicit HTTPS origins with the network permission");
    }

    for (const auto &entry : manifest.boardWidths.value_or(QList<QPair<QString, double>>())) {
        if (!isValidWidth(entry.second))
            return invalid("Widget widths must be between 220 and 1100");
    }
    if (manifest.preferredWidth && !isValidWidth(*manifest.preferredWidth))
        return invalid("Widget widths must be between 220 and 1100");
    return std::nullopt;
}

} // namespace

Result<WidgetPackage> WidgetPackage::read(const QString &folder, bool bundled)
{
    if (auto error = checkLimits(folder))
        return *error;

    const QString manifestPath = QDir::cleanPath(folder) + QStringLiteral("/manifest.json");
    const Result<BoundedFile> file = readRegularFile(manifestPath, maximumManifestBytes);
    if (!file)
        return file.error();
    // A manifest at the size limit is refused rather than decoded while truncated.
    if (file->tooLarge)
        return invalid("Manifest is too large");

    Result<WidgetManifest> manifest = WidgetManifest::decode(file->bytes);
    if (!manifest)
        return manifest.error();
    if (auto error = checkManifest(*manifest))
        return *error;

    // The entry goes through the same path checks as any other resource.
    const Result<QString> entry = resource(manifest->entry, folder);
    if (!entry)
        return entry.error();
    const QFileInfo entryInfo(*entry);
    // This is the same case-insensitive ".html" rule that allowsWidgetNavigation applies, so
    // "index.HTML" is accepted.
    if (entryInfo.suffix().toLower() != QLatin1String("html") || !entryInfo.exists())
        return invalid("Entry must be an existing HTML file");

    // The folder is stored as given, not canonicalised.
    return WidgetPackage{std::move(manifest).value(), folder, bundled};
}

Result<QString> WidgetPackage::resource(const QString &path, const QString &root)
{
    // Empty components are skipped, so "a//b" gives "a" and "b", while "." is kept and resolved by
    // canonicalisation below.
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0))
        || components.contains(QLatin1String("..")))
        return invalid("Invalid resource path");

    // canonicalFilePath() is empty for a root that does not exist, so the cleaned absolute path is
    // used instead.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString base = canonicalRoot.isEmpty() ? QDir::cleanPath(QDir(root).absolutePath())
                                                 : canonicalRoot;

    QString candidate = base;
    // Every prefix of the path is tested, so a link at any level is refused, including a dangling
    // one.
    for (const QString &component : components) {
        candidate += u'/' + component;
        if (QFileInfo(candidate).isSymLink())
            return invalid("Symbolic links are not allowed");
    }

    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    // The canonical path is empty for a file that does not exist, so the cleaned path stands in
    // for it. This way a missing file still resolves.
    const QString result = canonical.isEmpty() ? QDir::cleanPath(candidate) : canonical;
    // A root of "/" gets no second slash. A result equal to the root itself, such as from the path
    // ".", fails the prefix test and is refused.
    const QString prefix = base == QLatin1String("/") ? base : base + u'/';
    if (!result.startsWith(prefix) || result.size() == prefix.size())
        return invalid("Resource is outside package");
    return result;
}

} // namespace tavlora
