#include "widgets/WidgetRegistry.h"

#include "platform/FolderLock.h"
#include "support/PackageFixture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <optional>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// With the manifest and the entry page, a package of 243 files: a copy
// takes long enough for another process to meet it half done.
constexpr int partCount = 241;
constexpr int installAttempts = 40;
// Generous: a loaded machine can take seconds to start a program.
constexpr int processWaitMs = 60'000;

// An install syncs every file it copies: kept in memory (tmpfs), many
// installs take seconds rather than minutes on a busy disk.
QString memoryFolder()
{
    const QFileInfo shared(QStringLiteral("/dev/shm"));
    return shared.isDir() && shared.isWritable() ? shared.filePath() : QDir::tempPath();
}

QString partName(int part)
{
    return QStringLiteral("part-%1.txt").arg(part, 3, 10, QLatin1Char('0'));
}

QByteArray partText(const QString &version, int part)
{
    return QStringLiteral("version %1 part %2\n").arg(version).arg(part).toUtf8();
}

QString writeLargePackage(const TempDir &dir, const QString &folder, const QString &version)
{
    QMap<QString, QByteArray> files{{QStringLiteral("index.html"), QByteArrayLiteral("<p>widget</p>")}};
    for (int part = 0; part < partCount; ++part)
        files.insert(partName(part), partText(version, part));
    QJsonObject manifest = validManifest(QStringLiteral("clock"));
    manifest.insert(QStringLiteral("version"), version);
    return writePackage(dir, folder, manifest, files);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// What is wrong with an installed large package, if anything: it must hold
// every file of one version and nothing else. `version` is the one it must
// be, or any when empty.
std::optional<QString> faultOfInstalled(const QString &folder, QString version = {})
{
    QFile manifestFile(folder + QStringLiteral("/manifest.json"));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return QStringLiteral("no manifest");
    const QString found = QJsonDocument::fromJson(manifestFile.readAll()).object().value(u"version").toString();
    if (version.isEmpty())
        version = found;
    if (found != version)
        return QStringLiteral("version %1 where %2 was installed").arg(found, version);
    const QStringList entries = entriesOf(folder);
    if (entries.size() != partCount + 2)
        return QStringLiteral("%1 of %2 files").arg(entries.size()).arg(partCount + 2);
    for (int part = 0; part < partCount; ++part) {
        QFile file(folder + u'/' + partName(part));
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != partText(version, part))
            return partName(part) + QStringLiteral(" is missing or not of version ") + version;
    }
    return std::nullopt;
}

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > processWaitMs)
            return false;
        QThread::usleep(500);
    }
    return true;
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

class ImpatientRegistry : public WidgetRegistry {
public:
    using WidgetRegistry::WidgetRegistry;

protected:
    std::chrono::milliseconds lockPatience() const override { return {}; }
};

} // namespace

// Another session's start finishes what crashed installs left: it must
// never take the staging copy of an install under way for one of those.
TEST(WidgetRegistrySharedFolder, EveryInstallIsWholeWhileAnotherProcessStartsAgainAndAgain)
{
    const TempDir support(memoryFolder());
    const TempDir resources(memoryFolder());
    const TempDir elsewhere(memoryFolder());
    const QStringList versions{QStringLiteral("1"), QStringLiteral("2")};
    const QStringList sources{writeLargePackage(elsewhere, QStringLiteral("clock1"), versions[0]),
                              writeLargePackage(elsewhere, QStringLiteral("clock2"), versions[1])};
    WidgetRegistry registry(support.path(), resources.path());
    const QString destination = registry.installedDirectory() + QStringLiteral("/clock.vornwidget");

    const QString stop = elsewhere.file(QStringLiteral("stop"));
    QProcess starter;
    starter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    starter.start(QStringLiteral(TAVLORA_REGISTRY_PROCESS),
                  {QStringLiteral("start"), support.path(), resources.path(), stop});
    ASSERT_TRUE(starter.waitForStarted(processWaitMs));
    // Its first start done, it goes on starting while this one installs.
    ASSERT_TRUE(starter.waitForReadyRead(processWaitMs));

    int whole = 0;
    for (int attempt = 0; attempt < installAttempts; ++attempt) {
        SCOPED_TRACE(QStringLiteral("attempt %1").arg(attempt).toStdString());
        const int which = attempt % 2;
        const Result<void> installed = registry.install(sources[which]);
        EXPECT_TRUE(installed.ok()) << installed.error().message.toStdString();
        if (!installed)
            continue;
        const std::optional<QString> fault = faultOfInstalled(destination, versions[which]);
        EXPECT_FALSE(fault) << "the install answered ok but left " << fault->toStdString();
        whole += fault ? 0 : 1;
    }
    ASSERT_TRUE(QFile(stop).open(QIODevice::WriteOnly));
    ASSERT_TRUE(starter.waitForFinished(processWaitMs));
    const QList<QByteArray> said = starter.readAll().trimmed().split('\n');
    const qint64 starts = said.last().toLongLong();
    std::cout << whole << " of " << installAttempts << " installs whole; " << starts
              << " starts of the other process\n";
    // The two processes met: the other one started while this one installed.
    EXPECT_GT(starts, 1);
    const WidgetRegistry fresh(support.path(), resources.path());
    EXPECT_EQ(entriesOf(fresh.installedDirectory()), QStringList{"clock.vornwidget"});
    EXPECT_FALSE(faultOfInstalled(destination, versions[(installAttempts - 1) % 2]));
}

// While someone else holds the custom folder (an install in another
// process), a start leaves that install's staging and backup folders
// alone, and an install or removal waits for its turn; once the holder
// lets go, the next start finishes what was left.
TEST(WidgetRegistrySharedFolder, WhileTheFolderIsHeldStartsKeepItsInstallsFoldersAndChangesWait)
{
    TempDir support;
    TempDir resources;
    TempDir elsewhere;
    const QString staging = QStringLiteral("Widgets/.staging-") + uuid();
    const QString backup = QStringLiteral("Widgets/.backup-clock-") + uuid();
    support.write(staging + QStringLiteral("/index.html"), "being filled");
    writePackage(support, backup, validManifest(QStringLiteral("clock")));
    writePackage(support, QStringLiteral("Widgets/notes.vornwidget"), validManifest(QStringLiteral("notes")));
    const QString source = writePackage(elsewhere, QStringLiteral("todo"), validManifest(QStringLiteral("todo")));
    const QStringList before = entriesOf(support.file(QStringLiteral("Widgets")));
    {
        const FolderLock held(support.file(QStringLiteral("Widgets")));
        ASSERT_EQ(held.state(), FolderLock::State::held);

        ImpatientRegistry started(support.path(), resources.path());
        EXPECT_EQ(entriesOf(started.installedDirectory()), before);
        const auto install = started.install(source);
        ASSERT_FALSE(install.ok());
        EXPECT_EQ(install.error().message, WidgetRegistry::folderBusy);
        ASSERT_EQ(started.packages().size(), 1);
        const auto removal = started.remove(started.packages().first());
        ASSERT_FALSE(removal.ok());
        EXPECT_EQ(removal.error().message, WidgetRegistry::folderBusy);
        EXPECT_EQ(entriesOf(started.installedDirectory()), before);
    }
    const WidgetRegistry next(support.path(), resources.path());
    EXPECT_EQ(entriesOf(next.installedDirectory()), (QStringList{"clock.vornwidget", "notes.vornwidget"}));
}

// Killed at any point of a copy, an install leaves only its staging folder:
// the package in place stays whole, and the next start removes the rest.
TEST(WidgetRegistrySharedFolder, AnInstallKilledMidwayLeavesAWholePackageAndTheNextStartCleansUp)
{
    constexpr int kills = 6;
    const TempDir support(memoryFolder());
    const TempDir resources(memoryFolder());
    const TempDir elsewhere(memoryFolder());
    writeLargePackage(support, QStringLiteral("Widgets/clock.vornwidget"), QStringLiteral("1"));
    const QString source = writeLargePackage(elsewhere, QStringLiteral("clock2"), QStringLiteral("2"));
    const QString folder = support.file(QStringLiteral("Widgets"));
    const auto stagedFiles = [&folder] {
        for (const QString &name : entriesOf(folder)) {
            if (name.startsWith(QLatin1String(".staging-")))
                return entriesOf(folder + u'/' + name).size();
        }
        return qsizetype(-1);
    };

    for (int kill = 0; kill < kills; ++kill) {
        // Each kill meets the copy further along.
        const qsizetype copied = kill * (partCount / kills);
        SCOPED_TRACE(QStringLiteral("kill at %1 files copied").arg(copied).toStdString());
        QProcess installer;
        installer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        installer.start(QStringLiteral(TAVLORA_REGISTRY_PROCESS),
                        {QStringLiteral("install"), support.path(), resources.path(), source});
        ASSERT_TRUE(installer.waitForStarted(processWaitMs));
        ASSERT_TRUE(waitFor([&] { return stagedFiles() >= copied; }));
        ::kill(pid_t(installer.processId()), SIGKILL);
        ASSERT_TRUE(installer.waitForFinished(processWaitMs));

        const WidgetRegistry started(support.path(), resources.path());
        EXPECT_EQ(entriesOf(folder), QStringList{"clock.vornwidget"});
        EXPECT_FALSE(faultOfInstalled(folder + QStringLiteral("/clock.vornwidget")));
        EXPECT_TRUE(started.errors().isEmpty());
    }
}
