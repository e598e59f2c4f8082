#include "widgets/WidgetRegistry.h"

#include "platform/FolderLock.h"
#include "platform/RegularFileReader.h"
#include "widgets/PackageFolderCopy.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tavlora {

Q_LOGGING_CATEGORY(lcRegistry, "tavlora.widgets.registry")

namespace {

const QString packageSuffix = QStringLiteral("vornwidget");
const QString stagingPrefix = QStringLiteral(".staging-");
const QString backupPrefix = QStringLiteral(".backup-");

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A backup names the package it was moved aside for, so an install cut
// short between its two moves can be put back where it was. The UUID comes
// last: the name never ends in the package extension, and a reload skips it.
QString backupName(const QString &id)
{
    return backupPrefix + id + u'-' + freshUuid();
}

const QString uuidPattern = QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");

bool isStagingName(const QString &name)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QRegularExpression::escape(stagingPrefix)
                                                                             + uuidPattern));
    return form.match(name).hasMatch();
}

// The package id a backup was made for; empty for a backup of an earlier
// version of Tavlora, whose name carries none. Nothing for other names.
std::optional<QString> backupPackageId(const QString &name)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(backupPrefix) + QStringLiteral("(?:([a-z][a-z0-9.-]{0,79})-)?") + uuidPattern));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

WidgetRegistry::WidgetRegistry(const QString &supportFolder, const QString &resourcesFolder,
                               QObject *parent)
    : QObject(parent)
    , m_installedDirectory(QDir::cleanPath(supportFolder + QStringLiteral("/Widgets")))
    , m_bundledDirectory(QDir::cleanPath(resourcesFolder + QStringLiteral("/Widgets")))
    , m_sdkDirectory(QDir::cleanPath(resourcesFolder + QStringLiteral("/WidgetSDK")))
{
    // A failure shows as an empty custom folder.
    if (!QDir().mkpath(m_installedDirectory))
        qCWarning(lcRegistry) << "Cannot create the custom widgets folder" << m_installedDirectory;
    // While another process installs, its staging and backup folders are
    // its own: this start leaves them, and that install cleans up after
    // itself. A file system without locks keeps nothing from the clean-up.
    if (const FolderLock lock(m_installedDirectory); lock.state() != FolderLock::State::busy)
        finishInterruptedInstalls();
    reload();
}

QString WidgetRegistry::packageKey(const QString &rawValue)
{
    qsizetype start = 0;
    while (start < rawValue.size() && rawValue.at(start) == u'@')
        ++start;
    if (start == rawValue.size())
        return rawValue;
    const qsizetype at = rawValue.indexOf(u'@', start);
    return rawValue.mid(start, at < 0 ? -1 : at - start);
}

std::optional<WidgetPackage> WidgetRegistry::package(const WidgetKind &kind) const
{
    const QString key = packageKey(kind.rawValue);
    for (const WidgetPackage &candidate : m_packages) {
        if (candidate.manifest.id == key)
            return candidate;
    }
    return std::nullopt;
}

QStringList WidgetRegistry::categories() const
{
    QStringList names = {QStringLiteral("General"), QStringLiteral("Audio"), QStringLiteral("Monitoring"),
                         QStringLiteral("System")};
    for (const WidgetPackage &candidate : m_packages)
        names.append(candidate.manifest.categoryName());
    names.removeDuplicates();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

void WidgetRegistry::scan(const QString &folder, bool bundled, QHash<QString, WidgetPackage> &found,
                          QStringList &errors) const
{
    QSet<QString> seen;
    QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::NoSort);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.filePath() < b.filePath(); });
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != packageSuffix)
            continue;
        Result<WidgetPackage> read = WidgetPackage::read(entry.filePath(), bundled);
        if (read && seen.contains(read->id()))
            read = Error{QStringLiteral("Duplicate widget ID ") + read->id()};
        if (!read) {
            errors.append(entry.fileName() + QStringLiteral(": ") + read.error().localizedDescription());
            continue;
        }
        seen.insert(read->id());
        found.insert(read->id(), std::move(read).value());
    }
}

void WidgetRegistry::reload()
{
    QHash<QString, WidgetPackage> found;
    QStringList errors;
    scan(m_bundledDirectory, true, found, errors);
    scan(m_installedDirectory, false, found, errors);

    QList<WidgetPackage> sorted = found.values();
    std::stable_sort(sorted.begin(), sorted.end(), [](const WidgetPackage &a, const WidgetPackage &b) {
        return a.manifest.name < b.manifest.name;
    });

    if (sorted != m_packages) {
        m_packages = std::move(sorted);
        Q_EMIT packagesChanged();
    }
    if (errors != m_errors) {
        m_errors = std::move(errors);
        Q_EMIT errorsChanged();
    }
    ++m_revision;
    Q_EMIT revisionChanged();
}

Result<void> WidgetRegistry::install(const QString &folder, const std::optional<WidgetManifest> &confirmed)
{
    const Result<WidgetPackage> source = WidgetPackage::read(folder, false);
    if (!source)
        return source.error();
    if (confirmed && source->manifest != *confirmed)
        return Error{changedAfterConfirmation};

    const QString destination =
        m_installedDirectory + u'/' + source->id() + u'.' + packageSuffix;
    if (cleanAbsolute(folder) == cleanAbsolute(destination)) {
        reload();
        return {};
    }

    // Held until the staging and backup folders are gone: another process
    // that starts meanwhile must not take them for a crash's leftovers.
    const FolderLock lock(m_installedDirectory, lockPatience());
    if (lock.state() == FolderLock::State::busy)
        return Error{folderBusy};
    finishInterruptedInstalls();
    const QString staging = m_installedDirectory + u'/' + stagingPrefix + freshUuid();
    const QString backup = m_installedDirectory + u'/' + backupName(source->id());
    struct Cleanup {
        QString staging, backup;
        bool keepBackup = false;
        ~Cleanup()
        {
            // What stays behind goes at the next start or install.
            deleteLeftover(staging);
            if (!keepBackup)
                deleteLeftover(backup);
        }
    } cleanup{staging, backup};

    if (auto copied = copyPackageFolder(folder, staging); !copied)
        return copied;
    const Result<WidgetPackage> staged = WidgetPackage::read(staging, false);
    if (!staged)
        return staged.error();
    // The copy is what gets installed: it must still be the package that was
    // read above (and, when given, the one the user confirmed).
    if (staged->manifest != source->manifest || (confirmed && staged->manifest != *confirmed))
        return Error{changedAfterConfirmation};

    const bool hadOlder = itemExists(destination);
    if (hadOlder) {
        if (auto moved = moveItem(destination, backup); !moved)
            return moved;
    }
    if (auto moved = moveItem(staging, destination); !moved) {
        // Should the old version not go back, its backup is the only copy
        // left: keep it rather than delete it; the next start or install
        // tries again.
        if (hadOlder && !moveItem(backup, destination).ok())
            cleanup.keepBackup = true;
        return moved;
    }
    reload();
    return {};
}

Result<void> WidgetRegistry::remove(const WidgetPackage &package)
{
    if (package.bundled)
        return {};
    const QString root = cleanAbsolute(package.root);
    if (QFileInfo(root).absolutePath() != cleanAbsolute(m_installedDirectory))
        return {};
    const FolderLock lock(m_installedDirectory, lockPatience());
    if (lock.state() == FolderLock::State::busy)
        return Error{folderBusy};
    if (auto deleted = deleteItem(root); !deleted)
        return deleted;
    reload();
    return {};
}

void WidgetRegistry::finishInterruptedInstalls()
{
    // With the folder's lock no install runs, here or in another process:
    // any staging or backup folder is left from an install that was cut
    // short (a crash, a kill, a power cut), whose lock went with it.
    const QStringList names = QDir(m_installedDirectory)
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = m_installedDirectory + u'/' + name;
        if (isStagingName(name))
            deleteLeftover(path);
        else if (const std::optional<QString> id = backupPackageId(name))
            finishBackup(path, *id);
    }
}

void WidgetRegistry::finishBackup(const QString &backup, QString id)
{
    if (id.isEmpty()) {
        // An earlier version's backup does not say whose it is: its manifest
        // may. One that says nothing is left alone, never guessed at.
        const Result<WidgetPackage> package = WidgetPackage::read(backup, false);
        if (!package)
            return;
        id = package->id();
    }
    const QString destination = m_installedDirectory + u'/' + id + u'.' + packageSuffix;
    // Cut short between the install's two moves: the backup is the package.
    if (!itemExists(destination)) {
        if (const Result<void> moved = moveItem(backup, destination); !moved)
            qCWarning(lcRegistry).noquote() << "Cannot put back" << backup << ":" << moved.error().message;
        return;
    }
    // The new version took its place: the backup is the replaced one.
    deleteLeftover(backup);
}

void WidgetRegistry::deleteLeftover(const QString &path)
{
    if (const Result<void> deleted = deleteItem(path); !deleted)
        qCWarning(lcRegistry).noquote() << "Cannot remove" << path << ":" << deleted.error().message;
}

Result<void> WidgetRegistry::moveItem(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return fileSystemError(QStringLiteral("move"), from, errno);
    return {};
}

} // namespace tavlora
