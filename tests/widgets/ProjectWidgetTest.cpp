/*
 * Runs a widget package that declares the "project" permission against a store fixture and checks
 * what it reports about a Git repository. The user's folder choice comes from a fake chooser
 * answering with this source tree, the command "project.choose" runs asynchronously through the
 * store's services, and the widget's snapshot is compared with what the git tool itself prints for
 * the same folder. The test skips itself where the tree is no working copy.
 */
#include "app/WidgetBridge.h"
#include "widgets/WidgetPackage.h"

#include "app/StoreFixture.h"
#include "integrations/FakeFolderChooser.h"
#include "support/PackageFixture.h"
#include "support/WaitUntil.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// This source tree: the folder that holds the resources folder.
QString sourceTree()
{
    // The resources folder path is fixed at build time; its parent is taken as the tree's root.
    return QFileInfo(QStringLiteral(TAVLORA_RESOURCES_DIR)).absolutePath();
}

QString gitOutput(const QStringList &arguments)
{
    QProcess process;
    // "-C" makes git run in the source tree whatever the test's working directory is.
    process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), sourceTree()} + arguments);
    process.closeWriteChannel();
    process.waitForFinished(20'000);
    // A failure to start, a timeout after 20 seconds or a nonzero exit all give an empty string,
    // which callers take as "no Git here".
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

// The fixture supplies makeStore, the manual time, the folderChooser hook and exists, which the
// test uses below.
class ProjectWidgetTest : public StoreTest {};

} // namespace

// A widget package that declares "project" shows the Git state of the
// folder its user chose: here, this source tree.
TEST_F(ProjectWidgetTest, ShowsTheChosenRepositoryState)
{
    const QString branch = gitOutput({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")});
    // An empty branch means git failed, so nothing below could be compared.
    if (branch.isEmpty())
        GTEST_SKIP() << "the source tree is no Git working copy";

    QJsonObject manifestJson = validManifest(QStringLiteral("git-status"), QStringLiteral("Git Status"));
    // Without this permission the snapshot would carry no "project" part to check.
    manifestJson.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("project")});
    TempDir packages;
    const Result<WidgetPackage> package
        = WidgetPackage::read(writePackage(packages, QStringLiteral("git-status.vornwidget"), manifestJson), false);
    ASSERT_TRUE(package.ok()) << qPrintable(package.error().message);

    FakeFolderChooser chooser;
    chooser.answers = {sourceTree()};
    // The fake chooser answers the one panel it is shown with this tree.
    folderChooser = &chooser;
    const auto store = makeStore();
    const QString instance = QStringLiteral("git-status@1");
    const auto state = [&] {
        return WidgetBridge::snapshot(package->manifest, *store, instance).value(QStringLiteral("project")).toObject();
    };
    // Before any choice the project part carries only the flag, no name, branch or commit.
    EXPECT_EQ(state(), (QJsonObject{{"configured", false}}));

    std::optional<Result<void>> reply;
    store->services().perform(QStringLiteral("project.choose"), {}, instance, [&](Result<void> r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] {
        // Advancing by zero lets timers that are already due fire on each poll, so the
        // asynchronous choice can finish.
        time.advance(0);
        return reply.has_value();
    }));
    EXPECT_TRUE(reply->ok());
    EXPECT_EQ(chooser.panels.size(), 1);

    const QJsonObject project = state();
    EXPECT_EQ(project.value(QStringLiteral("name")), QFileInfo(sourceTree()).fileName());
    EXPECT_EQ(project.value(QStringLiteral("branch")), branch);
    EXPECT_EQ(project.value(QStringLiteral("commit")).toString(),
              gitOutput({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%h %s")}));
    // The number of changes depends on the working copy at test time, so only its type is checked.
    EXPECT_TRUE(project.value(QStringLiteral("changes")).isDouble());
    EXPECT_EQ(project.value(QStringLiteral("build")), "No build log selected");

    // The choice lives in the instance's own folder.
    EXPECT_TRUE(exists(QStringLiteral("Instances/") + IntegrationServices::instanceFolderName(instance)
                       + QStringLiteral("/project.json")));
    // The store root holds no copy, so a second instance would not share this choice.
    EXPECT_FALSE(exists(QStringLiteral("project.json")));
}
