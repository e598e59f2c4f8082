/*
 * Tests WidgetRegistry by giving each test a fresh support folder and resources folder. Packages
 * are written into support/Widgets (custom) or resources/Widgets (bundled), then a registry is
 * built and its packages, errors, revision and remaining folder entries are checked. Two
 * subclasses override the protected moveItem hook. One makes the move of a staged copy fail, and
 * can also fail the move of a backup back into place. The other snapshots the whole support folder
 * around every move, so a new registry can be started on each snapshot as if the process had been
 * killed there. The expected move order of an install is existing folder to backup, then staging
 * to the package folder.
 */
#include "widgets/WidgetRegistry.h"

#include "support/PackageFixture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// A support folder and a resources folder for one registry.
struct Folders {
    // Passed as the registry's first argument; the registry keeps custom packages in its Widgets
    // subfolder and creates that subfolder when missing.
    TempDir support;
    // Passed as the second argument; its Widgets subfolder holds bundled packages and its
    // WidgetSDK subfolder is the expected SDK directory.
    TempDir resources;

    // Writes a bundled package folder and returns the path writePackage gives back, which tests
    // use as that package's root.
    QString bundled(const QString &folder, const QJsonObject &manifest)
    {
        return writePackage(resources, QStringLiteral("Widgets/") + folder, manifest);
    }
    // Writes a custom package folder, the kind install and remove act on, and returns its path.
    QString custom(const QString &folder, const QJsonObject &manifest)
    {
        return writePackage(support, QStringLiteral("Widgets/") + folder, manifest);
    }
};

// Keeps the order of packages(), so comparing the list also checks how the registry sorts.
QStringList names(const WidgetRegistry &registry)
{
    QStringList list;
    for (const WidgetPackage &package : registry.packages())
        list.append(package.manifest.name);
    return list;
}

// Includes hidden and system entries because staging and backup folders start with a dot. Sorting
// by name makes the lists comparable with literal expectations.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Takes the manifest by value so a validManifest result can be changed inline; insert replaces any
// existing key.
QJsonObject withCategory(QJsonObject manifest, const QString &category)
{
    manifest.insert(QStringLiteral("category"), category);
    return manifest;
}

// Same pattern as withCategory, used to tell an old installed copy from a new one after an
// install.
QJsonObject withVersion(QJsonObject manifest, const QString &version)
{
    manifest.insert(QStringLiteral("version"), version);
    return manifest;
}

// Fails the move of a staged copy onto its destination.
class RegistryWithFailingMove : public WidgetRegistry {
public:
    using WidgetRegistry::WidgetRegistry;
    // One entry per moveItem call, written as "from -> to". Each file name is cut at its first
    // hyphen, so ".staging-<uuid>" is logged as ".staging" while "clock.vornwidget" stays whole.
    QStringList moves;
    // When set, the move of a backup back to its name also fails, leaving the old version only in
    // its backup folder.
    bool failRestore = false;

protected:
    // Logs the move before deciding its outcome, so failed moves appear in the log too. Moves that
    // are not refused go to the real implementation.
    Result<void> moveItem(const QString &from, const QString &to) override
    {
        moves.append(QFileInfo(from).fileName().section(u'-', 0, 0) + QStringLiteral(" -> ")
                     + QFileInfo(to).fileName().section(u'-', 0, 0));
        // Checks the full file name; the section() cut above only shortens the log entry.
        if (QFileInfo(from).fileName().startsWith(QLatin1String(".staging-")))
            return Error::fileSystem(QStringLiteral("Couldn’t move the staged copy"));
        if (failRestore && QFileInfo(from).fileName().startsWith(QLatin1String(".backup-")))
            return Error::fileSystem(QStringLiteral("Couldn’t move the backup back"));
        return WidgetRegistry::moveItem(from, to);
    }
};

// Copies a folder tree as it is at this moment.
void copyTree(const QString &from, const QString &to)
{
    // Creates the destination root first, so an empty source still yields a folder a registry can
    // be started on.
    QDir().mkpath(to);
    QDirIterator walk(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Builds the copy's path by swapping the source prefix for the destination, keeping
        // relative paths such as "Widgets/clock.vornwidget/index.html".
        const QString target = to + path.mid(from.size());
        if (walk.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

// Keeps the support folder as a kill would leave it just before and just
// after each move of an install.
class RegistryStoppedAtEachMove : public WidgetRegistry {
public:
    using WidgetRegistry::WidgetRegistry;
    // One folder per snapshot, each kept for as long as the registry object, so the test can start
    // registries on them after install returns.
    std::vector<std::unique_ptr<TempDir>> stops;
    // Parallel to stops: the name at index i describes the snapshot at index i.
    QStringList stopNames;

protected:
    // Takes one snapshot just before the real move and one just after it, mimicking a kill on
    // either side. The move's result is returned unchanged, so the install runs as normal.
    Result<void> moveItem(const QString &from, const QString &to) override
    {
        const QString move = QFileInfo(from).fileName().section(u'-', 0, 0) + QStringLiteral(" -> ")
            + QFileInfo(to).fileName().section(u'-', 0, 0);
        stop(QStringLiteral("before ") + move);
        Result<void> moved = WidgetRegistry::moveItem(from, to);
        stop(QStringLiteral("after ") + move);
        return moved;
    }

private:
    void stop(const QString &name)
    {
        stops.push_back(std::make_unique<TempDir>());
        // Copies the parent of installedDirectory, the whole support folder, so a registry started
        // on the copy finds the same Widgets layout.
        copyTree(QFileInfo(installedDirectory()).path(), stops.back()->path());
        stopNames.append(name);
    }
};

// A random UUID without braces: 36 lower-case hex digits and hyphens, matching the regular
// expression in the leftovers test; toUpper is applied where an upper-case name is wanted.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns "none" for a missing package, so an absent package and its version compare as plain
// strings.
QString versionOf(const WidgetRegistry &registry, const QString &id)
{
    const auto package = registry.package(WidgetKind{id});
    return package ? package->manifest.version : QStringLiteral("none");
}

} // namespace

// The nested "deeper/Vorn" path does not exist beforehand. Construction must create it down to
// Widgets, and must reload exactly once, leaving revision 1.
TEST(WidgetRegistry, CreationMakesTheCustomFolderAndReloadsOnce)
{
    Folders f;
    const WidgetRegistry registry(f.support.file(QStringLiteral("deeper/Vorn")), f.resources.path());
    EXPECT_TRUE(QFileInfo(f.support.file(QStringLiteral("deeper/Vorn/Widgets"))).isDir());
    EXPECT_EQ(registry.installedDirectory(), f.support.file(QStringLiteral("deeper/Vorn/Widgets")));
    EXPECT_EQ(registry.bundledDirectory(), f.resources.file(QStringLiteral("Widgets")));
    EXPECT_EQ(registry.sdkDirectory(), f.resources.file(QStringLiteral("WidgetSDK")));
    EXPECT_EQ(registry.revision(), 1);
    EXPECT_TRUE(registry.packages().isEmpty());   // a missing included folder is no error
    EXPECT_TRUE(registry.errors().isEmpty());
}

// Errors come one per broken folder, ordered by folder name. A non-folder entry with the right
// extension counts as broken, while other extensions, an upper-case extension and install
// leftovers are skipped without an error.
TEST(WidgetRegistry, ReloadSortsByNameAndListsOneErrorPerBrokenFolder)
{
    Folders f;
    f.bundled(QStringLiteral("g.vornwidget"), validManifest(QStringLiteral("gamma"), QStringLiteral("gamma")));
    f.bundled(QStringLiteral("b.vornwidget"), validManifest(QStringLiteral("beta"), QStringLiteral("Beta")));
    f.custom(QStringLiteral("a.vornwidget"), validManifest(QStringLiteral("alpha"), QStringLiteral("alpha")));
    f.custom(QStringLiteral("x1.vornwidget"), validManifest(QStringLiteral("x"), QStringLiteral("X one")));
    f.custom(QStringLiteral("x2.vornwidget"), validManifest(QStringLiteral("x"), QStringLiteral("X two")));
    QJsonObject api2 = validManifest(QStringLiteral("future"));
    api2.insert(QStringLiteral("apiVersion"), 2);
    f.custom(QStringLiteral("future.vornwidget"), api2);
    f.support.write(QStringLiteral("Widgets/file.vornwidget"), "not a folder");
    // Skipped without a line: other extensions, upper case, install leftovers.
    f.custom(QStringLiteral("upper.VORNWIDGET"), validManifest(QStringLiteral("upper")));
    f.custom(QStringLiteral("zipped.zip"), validManifest(QStringLiteral("zipped")));
    f.custom(QStringLiteral(".staging-1234"), validManifest(QStringLiteral("staged")));
    f.custom(QStringLiteral(".backup-1234"), validManifest(QStringLiteral("backup")));

    // Both x1 and x2 declare id x; x1 sorts first and is kept, so only x2 is reported as a
    // duplicate.
    const WidgetRegistry registry(f.support.path(), f.resources.path());
    // Sorted by manifest name, not id: by id the order would be alpha, beta, gamma, x. Upper case
    // sorts first, so "Beta" and "X one" come before "alpha".
    EXPECT_EQ(names(registry), QStringList({"Beta", "X one", "alpha", "gamma"}));
    EXPECT_EQ(registry.errors(), QStringList({"file.vornwidget: Cannot read package",
                                              "future.vornwidget: Unsupported widget API 2",
                                              "x2.vornwidget: Duplicate widget ID x"}));
}

// A custom package with a bundled package's id hides the bundled one, and this is not listed as an
// error.
TEST(WidgetRegistry, CustomPackageReplacesIncludedOneSilently)
{
    Folders f;
    f.bundled(QStringLiteral("clock.vornwidget"), validManifest(QStringLiteral("clock"), QStringLiteral("Included")));
    f.custom(QStringLiteral("mine.vornwidget"), validManifest(QStringLiteral("clock"), QStringLiteral("Mine")));
    const WidgetRegistry registry(f.support.path(), f.resources.path());
    ASSERT_EQ(registry.packages().size(), 1);
    EXPECT_EQ(registry.packages().first().manifest.name, "Mine");
    EXPECT_FALSE(registry.packages().first().bundled);
    EXPECT_TRUE(registry.errors().isEmpty());
}

// Each reload bumps the revision and emits revisionChanged. packagesChanged is emitted only when
// the list differs: the first reload finds the same empty list, the second finds "new".
TEST(WidgetRegistry, ReloadAlwaysCountsAndPublishes)
{
    Folders f;
    WidgetRegistry registry(f.support.path(), f.resources.path());
    int revisions = 0;
    int packages = 0;
    QObject::connect(&registry, &WidgetRegistry::revisionChanged, [&revisions] { ++revisions; });
    QObject::connect(&registry, &WidgetRegistry::packagesChanged, [&packages] { ++packages; });
    registry.reload();
    EXPECT_EQ(registry.revision(), 2);
    EXPECT_EQ(revisions, 1);
    EXPECT_EQ(packages, 0);

    f.custom(QStringLiteral("new.vornwidget"), validManifest(QStringLiteral("new")));
    registry.reload();
    EXPECT_EQ(registry.revision(), 3);
    EXPECT_EQ(packages, 1);
}

// By these cases, the id is the text before an '@', and anything after it is ignored. "@clock" and
// "clock@" still find clock. Without an '@', no suffix such as "-copy-<uuid>" is stripped, and a
// lone "@" finds nothing.
TEST(WidgetRegistry, LookupByWidgetKind)
{
    Folders f;
    f.bundled(QStringLiteral("clock.vornwidget"), validManifest(QStringLiteral("clock")));
    const WidgetRegistry registry(f.support.path(), f.resources.path());
    const QString uuid = QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("clock"), true},
        {QStringLiteral("clock@") + uuid, true},
        {QStringLiteral("clock@example-v2-1-0"), true},
        {QStringLiteral("clock@example-v2-1-0-copy-") + uuid, true},
        {QStringLiteral("@clock"), true},
        {QStringLiteral("clock@"), true},
        {QStringLiteral("clock-copy-") + uuid, false},
        {QStringLiteral("clocks"), false},
        {QStringLiteral("@"), false},
    };
    for (const auto &[raw, found] : cases) {
        SCOPED_TRACE(raw.toStdString());
        const auto package = registry.package(WidgetKind{raw});
        EXPECT_EQ(package.has_value(), found);
        if (package) {
            EXPECT_EQ(package->id(), "clock");
        }
    }
}

// With no packages, the four default categories are listed. In the second case, "ai" is expected
// as "AI", "audio" merges into the existing "Audio", "weather" is added as "Weather", and a
// manifest without a category adds nothing. All are sorted.
TEST(WidgetRegistry, Categories)
{
    {
        Folders f;
        const WidgetRegistry registry(f.support.path(), f.resources.path());
        EXPECT_EQ(registry.categories(), QStringList({"Audio", "General", "Monitoring", "System"}));
    }
    Folders f;
    f.custom(QStringLiteral("a.vornwidget"), withCategory(validManifest(QStringLiteral("a")), QStringLiteral("ai")));
    f.custom(QStringLiteral("b.vornwidget"), withCategory(validManifest(QStringLiteral("b")), QStringLiteral("audio")));
    f.custom(QStringLiteral("c.vornwidget"), withCategory(validManifest(QStringLiteral("c")), QStringLiteral("weather")));
    f.custom(QStringLiteral("d.vornwidget"), validManifest(QStringLiteral("d")));
    const WidgetRegistry registry(f.support.path(), f.resources.path());
    EXPECT_EQ(registry.categories(), QStringList({"AI", "Audio", "General", "Monitoring", "System", "Weather"}));
}

TEST(WidgetRegistry, InstallCopiesUnderTheIdAndReplacesTheIncludedOne)
{
    Folders f;
    f.bundled(QStringLiteral("clock.vornwidget"), validManifest(QStringLiteral("clock"), QStringLiteral("Included")));
    TempDir elsewhere;
    // The source folder name "anything" differs from the id on purpose; the installed copy must be
    // named after the id.
    const QString source = writePackage(elsewhere, QStringLiteral("Download/anything"),
                                        validManifest(QStringLiteral("clock"), QStringLiteral("Mine")),
                                        {{QStringLiteral("index.html"), "<p/>"}, {QStringLiteral("img/a.png"), "png"}});
    WidgetRegistry registry(f.support.path(), f.resources.path());

    // A successful install reloads once, so revision goes from 1 to 2. The bundled package with
    // the same id is then hidden by the new copy.
    ASSERT_TRUE(registry.install(source).ok());
    EXPECT_EQ(folderEntries(registry.installedDirectory()), QStringList{"clock.vornwidget"});
    EXPECT_EQ(f.support.read(QStringLiteral("Widgets/clock.vornwidget/img/a.png")), "png");
    ASSERT_EQ(registry.packages().size(), 1);
    EXPECT_EQ(registry.packages().first().manifest.name, "Mine");
    EXPECT_EQ(registry.revision(), 2);
    EXPECT_TRUE(QFileInfo::exists(source));   // the source is copied, not moved
}

TEST(WidgetRegistry, InstallOverAnExistingPackageReplacesItsFolder)
{
    Folders f;
    const QString installed = f.custom(QStringLiteral("clock.vornwidget"),
                                       withVersion(validManifest(QStringLiteral("clock")), QStringLiteral("1")));
    // A file only the old copy has; it must be gone afterwards, which shows the folder is replaced
    // as a whole rather than merged.
    f.support.write(QStringLiteral("Widgets/clock.vornwidget/old-only.txt"), "old");
    TempDir elsewhere;
    const QString source = writePackage(elsewhere, QStringLiteral("clock2"),
                                        withVersion(validManifest(QStringLiteral("clock")), QStringLiteral("2")));
    WidgetRegistry registry(f.support.path(), f.resources.path());

    ASSERT_TRUE(registry.install(source).ok());
    EXPECT_EQ(registry.packages().first().manifest.version, "2");
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("/old-only.txt")));
    EXPECT_EQ(folderEntries(registry.installedDirectory()), QStringList{"clock.vornwidget"});
}

// The old version survives a failed move: put back under its name, or, when
// even that move fails, kept in its backup folder.
TEST(WidgetRegistry, FailedMoveRestoresTheOldVersionAndLeavesNoLeftovers)
{
    // Runs once with the restore working and once with it failing too.
    for (const bool failRestore : {false, true}) {
        SCOPED_TRACE(failRestore ? "restore fails too" : "restore works");
        Folders f;
        f.custom(QStringLiteral("clock.vornwidget"),
                 withVersion(validManifest(QStringLiteral("clock")), QStringLiteral("1")));
        TempDir elsewhere;
        const QString source = writePackage(elsewhere, QStringLiteral("clock2"),
                                            withVersion(validManifest(QStringLiteral("clock")), QStringLiteral("2")));
        RegistryWithFailingMove registry(f.support.path(), f.resources.path());
        registry.failRestore = failRestore;

        const Result<void> installed = registry.install(source);
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error().message, QStringLiteral("Couldn’t move the staged copy"));
        // Expected order: old folder to backup, then the refused staging move, then the attempt to
        // put the backup back under the package name.
        EXPECT_EQ(registry.moves, QStringList({"clock.vornwidget -> .backup", ".staging -> clock.vornwidget",
                                               ".backup -> clock.vornwidget"}));
        const QStringList left = folderEntries(registry.installedDirectory());
        // Exactly one entry is left in both runs, so the staging copy is removed even when the
        // install fails.
        ASSERT_EQ(left.size(), 1);
        if (failRestore)
            EXPECT_TRUE(left.first().startsWith(QLatin1String(".backup-"))) << left.first().toStdString();
        else
            EXPECT_EQ(left.first(), QStringLiteral("clock.vornwidget"));
        // Whichever folder is left, its manifest must still be version 1.
        EXPECT_EQ(WidgetPackage::read(registry.installedDirectory() + u'/' + left.first(), false)->manifest.version,
                  "1");
        EXPECT_EQ(registry.revision(), 1);   // a failed install does not reload
        // The kept backup is put back at the next start.
        const WidgetRegistry started(f.support.path(), f.resources.path());
        EXPECT_EQ(folderEntries(started.installedDirectory()), QStringList{"clock.vornwidget"});
        EXPECT_EQ(versionOf(started, QStringLiteral("clock")), QStringLiteral("1"));
    }
}

// Killed at any point of an install, the next start finds the package, old
// or new, and no staging or backup folder.
TEST(WidgetRegistry, InstallCutShortAnywhereLeavesOldOrNewAndNothingHidden)
{
    // Runs once over an installed version 1 and once with nothing installed.
    for (const bool upgrade : {true, false}) {
        SCOPED_TRACE(upgrade ? "over version 1" : "first install");
        Folders f;
        if (upgrade)
            f.custom(QStringLiteral("clock.vornwidget"),
                     withVersion(validManifest(QStringLiteral("clock")), QStringLiteral("1")));
        TempDir elsewhere;
        const QString source = writePackage(elsewhere, QStringLiteral("clock2"),
                                            withVersion(validManifest(QStringLiteral("clock")), QStringLiteral("2")));
        RegistryStoppedAtEachMove registry(f.support.path(), f.resources.path());
        ASSERT_TRUE(registry.install(source).ok());

        // The backup move happens only when a copy is already installed; a first install has just
        // the staging move.
        const QStringList expectedStops = upgrade
            ? QStringList{"before clock.vornwidget -> .backup", "after clock.vornwidget -> .backup",
                          "before .staging -> clock.vornwidget", "after .staging -> clock.vornwidget"}
            : QStringList{"before .staging -> clock.vornwidget", "after .staging -> clock.vornwidget"};
        ASSERT_EQ(registry.stopNames, expectedStops);
        for (std::size_t i = 0; i < registry.stops.size(); ++i) {
            const QString &stop = registry.stopNames[int(i)];
            SCOPED_TRACE(stop.toStdString());
            const TempDir &stopped = *registry.stops[i];
            // Only after the staging move is the new version under its final name.
            const bool newInPlace = stop.startsWith(QLatin1String("after .staging"));
            // Between the moves the old version is only in its backup.
            const bool oldInPlace = upgrade && stop.startsWith(QLatin1String("before clock"));
            EXPECT_EQ(QFileInfo::exists(stopped.file(QStringLiteral("Widgets/clock.vornwidget"))),
                      newInPlace || oldInPlace);

            // Starting a registry on the snapshot must recover a package. For example, in the
            // upgrade run at "after clock.vornwidget -> .backup", the package folder is missing,
            // yet the started registry reports version 1 and only clock.vornwidget is listed, so
            // start put the backup back and removed the staging copy.
            const WidgetRegistry started(stopped.path(), f.resources.path());
            EXPECT_EQ(versionOf(started, QStringLiteral("clock")),
                      newInPlace ? QStringLiteral("2") : upgrade ? QStringLiteral("1") : QStringLiteral("none"));
            EXPECT_EQ(folderEntries(started.installedDirectory()),
                      newInPlace || upgrade ? QStringList{"clock.vornwidget"} : QStringList{});
        }
        // The uninterrupted install ends with only the package folder.
        EXPECT_EQ(folderEntries(registry.installedDirectory()), QStringList{"clock.vornwidget"});
    }
}

// What installs cut short left is finished at start and before each install;
// hidden entries that are not an install's own stay.
TEST(WidgetRegistry, LeftoversOfInstallsCutShortAreFinishedAtStartAndBeforeAnInstall)
{
    // Leftovers are written after any registry exists, then cleaned either by constructing a
    // registry or by an install on one built earlier.
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at start" : "before an install");
        Folders f;
        const QString weather = f.custom(QStringLiteral("weather.vornwidget"),
                                         withVersion(validManifest(QStringLiteral("weather")), QStringLiteral("2")));
        std::unique_ptr<WidgetRegistry> registry;
        if (!atStart)
            registry = std::make_unique<WidgetRegistry>(f.support.path(), f.resources.path());
        const auto custom = [&f](const QString &folder, const QString &id, const QString &version) {
            f.custom(folder, withVersion(validManifest(id), version));
        };
        // No clock folder is installed, so this backup is expected to be restored as
        // clock.vornwidget at version 1.
        custom(QStringLiteral(".backup-clock-") + uuid(), QStringLiteral("clock"), QStringLiteral("1"));
        // Weather is installed at version 2, so this older backup is expected to be dropped while
        // the installed folder stays.
        custom(QStringLiteral(".backup-weather-") + uuid(), QStringLiteral("weather"), QStringLiteral("1"));
        // A backup of an earlier version, named without its id.
        custom(QStringLiteral(".backup-") + uuid().toUpper(), QStringLiteral("notes"), QStringLiteral("1"));
        // A backup with only an index.html and no manifest: it is expected to stay in place and
        // cause no error.
        f.support.write(QStringLiteral("Widgets/.backup-") + uuid() + QStringLiteral("/index.html"), "unreadable");
        // A staging copy cut short while it was filled.
        f.support.write(QStringLiteral("Widgets/.staging-") + uuid().toUpper() + QStringLiteral("/index.html"), "half");
        // Hidden entries whose names are not a staging or backup name followed by a UUID are
        // expected to be left untouched.
        f.support.write(QStringLiteral("Widgets/.staging-mine/keep.txt"), "keep");
        f.support.write(QStringLiteral("Widgets/.backup-notes/keep.txt"), "keep");
        f.support.write(QStringLiteral("Widgets/.notes.txt"), "keep");

        if (atStart) {
            registry = std::make_unique<WidgetRegistry>(f.support.path(), f.resources.path());
        } else {
            TempDir elsewhere;
            // The install of an unrelated package must clean up the leftovers first.
            ASSERT_TRUE(registry->install(writePackage(elsewhere, QStringLiteral("todo"), validManifest("todo"))).ok());
        }
        EXPECT_EQ(versionOf(*registry, QStringLiteral("clock")), QStringLiteral("1"));
        EXPECT_EQ(versionOf(*registry, QStringLiteral("weather")), QStringLiteral("2"));
        EXPECT_EQ(versionOf(*registry, QStringLiteral("notes")), QStringLiteral("1"));
        EXPECT_TRUE(QFileInfo::exists(weather));
        QStringList left = folderEntries(registry->installedDirectory());
        // The unreadable backup's name is random, so it is found by pattern and removed before the
        // list is compared with literals.
        const qsizetype unreadableBackup =
            left.indexOf(QRegularExpression(QStringLiteral("\\A\\.backup-[0-9a-f-]{36}\\z")));
        ASSERT_GE(unreadableBackup, 0) << left.join(u' ').toStdString();   // says nothing of its package
        left.removeAt(unreadableBackup);
        QStringList expected{".backup-notes", ".notes.txt", ".staging-mine", "clock.vornwidget", "notes.vornwidget",
                             "weather.vornwidget"};
        if (!atStart)
            expected.insert(5, QStringLiteral("todo.vornwidget"));
        EXPECT_EQ(left, expected);
        // Handling the leftovers, including the unreadable backup, adds nothing to errors().
        EXPECT_TRUE(registry->errors().isEmpty()) << registry->errors().join(u'\n').toStdString();
    }
}

TEST(WidgetRegistry, InstallRefusalsChangeNothing)
{
    Folders f;
    f.custom(QStringLiteral("clock.vornwidget"), validManifest(QStringLiteral("clock")));
    TempDir elsewhere;
    QJsonObject bad = validManifest(QStringLiteral("clock"));
    bad.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("camera")});
    const QString invalid = writePackage(elsewhere, QStringLiteral("bad"), bad);
    const QString withFifo = writePackage(elsewhere, QStringLiteral("fifo"), validManifest(QStringLiteral("clock")));
    // A named pipe inside the source; install is expected to refuse it with a file-system error
    // instead of copying it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(withFifo + QStringLiteral("/pipe")).constData(), 0600), 0);
    WidgetRegistry registry(f.support.path(), f.resources.path());

    // Both refusals must leave the installed clock folder alone and must not reload, so revision
    // stays 1.
    EXPECT_EQ(registry.install(invalid).error(), Error{QStringLiteral("Unsupported widget permission")});
    EXPECT_EQ(registry.install(withFifo).error().kind, Error::Kind::fileSystem);
    EXPECT_EQ(folderEntries(registry.installedDirectory()), QStringList{"clock.vornwidget"});
    EXPECT_EQ(registry.revision(), 1);
}

TEST(WidgetRegistry, InstallFromTheDestinationOnlyReloads)
{
    Folders f;
    const QString installed = f.custom(QStringLiteral("clock.vornwidget"), validManifest(QStringLiteral("clock")));
    WidgetRegistry registry(f.support.path(), f.resources.path());
    // The source is the installed folder itself, written with a trailing slash. Install then only
    // reloads: revision 2, with no copy and no leftovers.
    ASSERT_TRUE(registry.install(installed + QStringLiteral("/")).ok());
    EXPECT_EQ(registry.revision(), 2);
    EXPECT_EQ(folderEntries(registry.installedDirectory()), QStringList{"clock.vornwidget"});
    EXPECT_EQ(registry.packages().size(), 1);
}

TEST(WidgetRegistry, InstallOfAConfirmedManifestNeedsTheSameManifest)
{
    Folders f;
    f.custom(QStringLiteral("clock.vornwidget"), validManifest(QStringLiteral("clock")));
    TempDir elsewhere;
    QJsonObject asking = validManifest(QStringLiteral("clock"), QStringLiteral("New Clock"));
    asking.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("spotify")});
    const QString folder = writePackage(elsewhere, QStringLiteral("clock.vornwidget"), asking);
    WidgetRegistry registry(f.support.path(), f.resources.path());
    const WidgetManifest asked = WidgetPackage::read(folder, false)->manifest;
    // Differs from what the folder declares only by its cleared permissions, which is enough to be
    // refused.
    WidgetManifest confirmed = asked;
    confirmed.permissions.clear();

    // Also refused where the folder already is the installed copy.
    EXPECT_EQ(registry.install(folder, confirmed).error().message, WidgetRegistry::changedAfterConfirmation);
    // The manifest check runs even when the path is the installed copy, which would otherwise only
    // reload.
    EXPECT_EQ(registry.install(registry.installedDirectory() + QStringLiteral("/clock.vornwidget"), confirmed)
                  .error()
                  .message,
              WidgetRegistry::changedAfterConfirmation);
    // Still the installed package's name, so the refused installs changed nothing.
    EXPECT_EQ(registry.packages().first().manifest.name, QStringLiteral("Clock"));
    EXPECT_EQ(folderEntries(registry.installedDirectory()), QStringList{"clock.vornwidget"});
    EXPECT_EQ(registry.revision(), 1);

    // The manifest that was read from the folder matches, so this install succeeds.
    ASSERT_TRUE(registry.install(folder, asked).ok());
    EXPECT_EQ(registry.packages().first().manifest.name, QStringLiteral("New Clock"));
}

TEST(WidgetRegistry, RemovalRules)
{
    Folders f;
    f.bundled(QStringLiteral("included.vornwidget"), validManifest(QStringLiteral("included")));
    const QString custom = f.custom(QStringLiteral("custom.vornwidget"), validManifest(QStringLiteral("custom")));
    WidgetRegistry registry(f.support.path(), f.resources.path());
    TempDir elsewhere;
    const WidgetPackage outside =
        WidgetPackage::read(writePackage(elsewhere, QStringLiteral("o.vornwidget"), validManifest()), false).value();
    const WidgetPackage included = *registry.package(WidgetKind{QStringLiteral("included")});

    // Removing a bundled package, or one outside the custom folder, returns ok but deletes nothing
    // and does not reload.
    EXPECT_TRUE(registry.remove(included).ok());
    EXPECT_TRUE(registry.remove(outside).ok());
    EXPECT_TRUE(QFileInfo::exists(included.root));
    EXPECT_TRUE(QFileInfo::exists(outside.root));
    EXPECT_EQ(registry.revision(), 1);

    // Only a custom package is deleted; the reload makes revision 2 and the id is no longer found.
    ASSERT_TRUE(registry.remove(*registry.package(WidgetKind{QStringLiteral("custom")})).ok());
    EXPECT_FALSE(QFileInfo::exists(custom));
    EXPECT_EQ(registry.revision(), 2);
    EXPECT_FALSE(registry.package(WidgetKind{QStringLiteral("custom")}).has_value());
}

TEST(WidgetRegistry, RemovingAPackageSwappedForALinkKeepsTheLinkTarget)
{
    Folders f;
    const QString custom = f.custom(QStringLiteral("custom.vornwidget"), validManifest(QStringLiteral("custom")));
    WidgetRegistry registry(f.support.path(), f.resources.path());
    const WidgetPackage package = *registry.package(WidgetKind{QStringLiteral("custom")});
    TempDir precious;
    precious.write(QStringLiteral("keep.txt"), "keep");
    ASSERT_TRUE(QDir(custom).removeRecursively());
    // Replaces the package folder with a link to another folder after the registry loaded it.
    ASSERT_TRUE(QFile::link(precious.path(), custom));

    // The link itself must go, and the folder it points to must keep its contents.
    ASSERT_TRUE(registry.remove(package).ok());
    EXPECT_FALSE(QFileInfo(custom).isSymLink());
    EXPECT_EQ(precious.read(QStringLiteral("keep.txt")), "keep");
}

TEST(WidgetRegistry, EveryBrokenRuleShowsItsMessageInTheErrors)
{
    Folders f;
    // Uses the folder name before the first '.' as the id and sets one manifest key to the given
    // value.
    const auto broken = [&f](const QString &folder, const char *key, const QJsonValue &value) {
        QJsonObject manifest = validManifest(folder.section(u'.', 0, 0));
        manifest.insert(QLatin1String(key), value);
        return f.custom(folder, manifest);
    };
    f.support.write(QStringLiteral("Widgets/a-file.vornwidget"), "x");
    // A link to a file outside the package inside an otherwise valid package.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"),
                            f.custom(QStringLiteral("b.vornwidget"), validManifest(QStringLiteral("b")))
                                + QStringLiteral("/link")));
    f.custom(QStringLiteral("c.vornwidget"), validManifest(QStringLiteral("c")));
    // The test expects these empty files to push the package past the file limit named in its
    // error.
    for (int i = 0; i < 249; ++i)
        f.support.write(QStringLiteral("Widgets/c.vornwidget/f%1").arg(i), QByteArray());
    // A folder whose only content is a manifest of 16385 spaces, expected to be rejected as too
    // large.
    f.support.write(QStringLiteral("Widgets/d.vornwidget/manifest.json"), QByteArray(16385, ' '));
    broken(QStringLiteral("e.vornwidget"), "apiVersion", 3);
    broken(QStringLiteral("f.vornwidget"), "version", QString());
    broken(QStringLiteral("g.vornwidget"), "category", QStringLiteral(" "));
    broken(QStringLiteral("h.vornwidget"), "permissions", QJsonArray{QStringLiteral("camera")});
    broken(QStringLiteral("i.vornwidget"), "networkOrigins", QJsonArray{QStringLiteral("https://a.example.com")});
    broken(QStringLiteral("j.vornwidget"), "preferredWidth", 2000);
    broken(QStringLiteral("k.vornwidget"), "entry", QStringLiteral("index.htm"));
    broken(QStringLiteral("l.vornwidget"), "entry", QStringLiteral("../index.html"));
    broken(QStringLiteral("m.vornwidget"), "entry", QStringLiteral("."));
    // Reuses id b; b.vornwidget is rejected, so its id is not taken and this package loads without
    // a duplicate error.
    f.custom(QStringLiteral("n.vornwidget"), validManifest(QStringLiteral("b")));
    f.custom(QStringLiteral("o.vornwidget"), validManifest(QStringLiteral("n")));   // a valid one
    // Same id as o.vornwidget, which sorts first and is kept, so only p is reported as the
    // duplicate.
    f.custom(QStringLiteral("p.vornwidget"), validManifest(QStringLiteral("n")));

    const WidgetRegistry registry(f.support.path(), f.resources.path());
    EXPECT_EQ(registry.errors(),
              QStringList({
                  "a-file.vornwidget: Cannot read package",
                  "b.vornwidget: Symbolic links are not allowed",
                  "c.vornwidget: Package exceeds 10 MB or 250 files",
                  "d.vornwidget: Manifest is too large",
                  "e.vornwidget: Unsupported widget API 3",
                  "f.vornwidget: Invalid widget identity",
                  "g.vornwidget: Category must contain 1–40 characters",
                  "h.vornwidget: Unsupported widget permission",
                  "i.vornwidget: Network origins must be explicit HTTPS origins with the network permission",
                  "j.vornwidget: Widget widths must be between 220 and 1100",
                  "k.vornwidget: Entry must be an existing HTML file",
                  "l.vornwidget: Invalid resource path",
                  "m.vornwidget: Resource is outside package",
                  "p.vornwidget: Duplicate widget ID n",
              }));
    EXPECT_EQ(registry.packages().size(), 2);   // n.vornwidget (id b) and o.vornwidget
}
