#include "integrations/ClaudeStatusBridge.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The first shell block of the README after `marker`.
QString readmeBlock(const QString &marker)
{
    QFile file(QStringLiteral(TAVLORA_DOCS_DIR "/../README.md"));
    file.open(QIODevice::ReadOnly);
    const QString readme = QString::fromUtf8(file.readAll());
    const qsizetype from = readme.indexOf(QStringLiteral("```sh\n"), readme.indexOf(marker));
    if (readme.indexOf(marker) < 0 || from < 0)
        return {};
    const qsizetype start = from + 6;
    return readme.mid(start, readme.indexOf(QStringLiteral("```"), start) - start);
}

// Runs shell text as a user would paste it, in a home folder of the test's
// own, with the data folder where it is by default.
QString runAsUser(const QString &home, const QString &script, const QStringList &arguments = {})
{
    QProcess shell;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    shell.waitForFinished(30'000);
    const QString output = QString::fromUtf8(shell.readAll());
    EXPECT_EQ(shell.exitCode(), 0) << output.toStdString();
    return output;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

struct RestoreCase {
    const char *name;
    QJsonObject before;       // Claude Code's settings before
    bool connect;             // connected from a widget
    QJsonObject after;        // what the uninstall steps leave
};

void PrintTo(const RestoreCase &c, std::ostream *out) { *out << c.name; }

class UninstallSteps : public ::testing::TestWithParam<RestoreCase> {};

const QJsonObject ownLine{{"type", "command"}, {"command", "my-status --fancy \"a b\""}, {"padding", 0}};

} // namespace

// Before the data folder goes, the README's steps give Claude Code back
// the status line it had before Tavlora's took its place.
TEST_P(UninstallSteps, GiveClaudeCodeItsOwnStatusLineBack)
{
    const RestoreCase &c = GetParam();
    const QString block = readmeBlock(QStringLiteral("To uninstall, first give Claude Code back"));
    ASSERT_TRUE(block.contains(QStringLiteral("claude-status-chain.sh"))) << block.toStdString();

    const TempDir home;
    const QString settings = home.write(QStringLiteral(".claude/settings.json"), QJsonDocument(c.before).toJson());
    const ClaudeStatusBridge bridge(home.file(QStringLiteral(".local/share/Vorn")), settings,
                                    QStringLiteral(TAVLORA_JSON_FIELD));
    if (c.connect) {
        ASSERT_TRUE(bridge.install().ok());
    }
    ASSERT_EQ(bridge.configured(), c.connect);

    runAsUser(home.path(), block);
    EXPECT_EQ(readJson(settings), c.after);
    EXPECT_FALSE(bridge.configured());
}

INSTANTIATE_TEST_SUITE_P(
    Readme, UninstallSteps,
    ::testing::Values(RestoreCase{"OwnLineComesBack", {{"model", "opus"}, {"statusLine", ownLine}}, true,
                                  {{"model", "opus"}, {"statusLine", ownLine}}},
                      RestoreCase{"NoneBeforeLeavesNone", {{"model", "opus"}}, true, {{"model", "opus"}}},
                      RestoreCase{"NeverConnectedIsLeftAlone", {{"statusLine", ownLine}}, false,
                                  {{"statusLine", ownLine}}}),
    [](const auto &info) { return std::string(info.param.name); });

// On a fresh install the Shortcuts folder does not exist yet: the README's
// example makes it, and the shortcut it adds is listed.
TEST(ShortcutsExample, WorksAsWrittenOnAFreshInstall)
{
    const QString block = readmeBlock(QStringLiteral("## Shortcuts"));
    ASSERT_TRUE(block.contains(QStringLiteral("Backup"))) << block.toStdString();
    const TempDir home;
    ASSERT_FALSE(QFile::exists(home.file(QStringLiteral(".local/share/Vorn"))));
    runAsUser(home.path(), block);
    EXPECT_EQ(runAsUser(home.path(), QStringLiteral("\"$1\" list"), {QStringLiteral(TAVLORA_SHORTCUTS)}),
              QStringLiteral("Backup\n"));
}
