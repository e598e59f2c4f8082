#include "integrations/ClaudeStatusBridge.h"
#include "platform/Paths.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QUrl>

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
// own, with the data folder where it is by default and Tavlora's helper
// programs on the PATH, as installed.
QString runAsUser(const QString &home, const QString &script, const QStringList &arguments = {})
{
    QProcess shell;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(QStringLiteral(TAVLORA_JSON_FIELD)).path() + QStringLiteral(":/usr/bin:/bin"));
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    shell.waitForFinished(30'000);
    const QString output = QString::fromUtf8(shell.readAll());
    EXPECT_EQ(shell.exitCode(), 0) << output.toStdString();
    return output;
}

struct RestoreCase {
    const char *name;
    QByteArray before;   // Claude Code's settings before, as the user wrote them
    int connections;     // how often it was connected from a widget
};

void PrintTo(const RestoreCase &c, std::ostream *out) { *out << c.name; }

class UninstallSteps : public ::testing::TestWithParam<RestoreCase> {};

// The user's own status line, written compactly with its keys in their own
// order, among members Qt would write otherwise.
const QByteArray ownLine = "{\n"
                           "  \"model\": \"opus\",\n"
                           "  \"permissions\": {\"allow\": [\"Bash(ls)\"], \"deny\": []},\n"
                           "  \"statusLine\": {\"type\":\"command\", \"command\":\"my-status --fancy \\\"a b\\\"\",\"padding\":0},\n"
                           "  \"cleanupPeriodDays\": 1e2\n"
                           "}\n";

} // namespace

// Before the data folder goes, the README's steps give Claude Code back
// the status line it had before Tavlora's took its place: the file comes
// back byte for byte.
TEST_P(UninstallSteps, GiveClaudeCodeItsOwnStatusLineBack)
{
    const RestoreCase &c = GetParam();
    const QString block = readmeBlock(QStringLiteral("To uninstall, first give Claude Code back"));
    ASSERT_TRUE(block.contains(QStringLiteral("claude-status-previous.json"))) << block.toStdString();

    const TempDir home;
    const QString settings = home.write(QStringLiteral(".claude/settings.json"), c.before);
    const ClaudeStatusBridge bridge(home.file(QStringLiteral(".local/share/Vorn")), settings,
                                    QStringLiteral(TAVLORA_JSON_FIELD));
    for (int connection = 0; connection < c.connections; ++connection)
        ASSERT_TRUE(bridge.install().ok());
    ASSERT_EQ(bridge.configured(), c.connections > 0);

    runAsUser(home.path(), block);
    EXPECT_EQ(home.read(QStringLiteral(".claude/settings.json")), c.before);
    EXPECT_FALSE(bridge.configured());
}

INSTANTIATE_TEST_SUITE_P(
    Readme, UninstallSteps,
    ::testing::Values(RestoreCase{"OwnLineComesBack", ownLine, 1},
                      RestoreCase{"OwnLineComesBackAfterConnectingTwice", ownLine, 2},
                      RestoreCase{"NoneBeforeLeavesNone", "{\n\t\"model\": \"opus\",\n\t\"env\": {\"A\": \"1\"}\n}", 1},
                      RestoreCase{"NoneBeforeOnOneLineLeavesNone", "{\"model\":\"opus\"}\n", 1},
                      RestoreCase{"NeverConnectedIsLeftAlone", ownLine, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// After the README's uninstall steps nothing Tavlora wrote stays in the home
// folder: its data, its defaults, and the file dialogs' history that Qt
// would otherwise keep in a file of its own beside other programs' files.
TEST(UninstallFiles, TheStepsLeaveNothingOfTavloraInTheHomeFolder)
{
    const QString block = readmeBlock(QStringLiteral("Then remove what the"));
    QStringList ownSteps;   // the ones without sudo: the user's own files
    for (const QString &line : block.split(u'\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith(QStringLiteral("sudo ")))
            ownSteps << line;
    }
    ASSERT_FALSE(ownSteps.isEmpty()) << block.toStdString();

    const TempDir home;
    QStringList written;
    {
        ScopedEnvironment environment;
        environment.set("HOME", QFile::encodeName(home.path()));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            environment.set(name, std::nullopt);
        keepQtSettingsInConfigFolder();   // as the application does
        QSettings dialogs(QSettings::UserScope, QStringLiteral("QtProject"));   // as Qt's file dialogs do
        dialogs.setValue(QStringLiteral("FileDialog/lastVisited"), QUrl::fromLocalFile(home.path()));
        dialogs.sync();
        QSettings defaults(userDefaultsFile(), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("updates.automaticallyCheck"), false);
        defaults.sync();
        written = {dialogs.fileName(), defaults.fileName(),
                   home.write(QDir(home.path()).relativeFilePath(supportFolder() + QStringLiteral("/preferences.json")), "{}")};
    }
    for (const QString &file : std::as_const(written))
        ASSERT_TRUE(QFileInfo(file).isFile() && file.startsWith(home.path())) << file.toStdString();

    runAsUser(home.path(), ownSteps.join(u'\n'));
    QStringList left;
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        left << files.next();
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// On a fresh install the Shortcuts folder does not exist yet: the README's
// example makes it, the shortcut it adds is listed, and it runs as written
// for a user with nothing but the home folder and what the set-up installs,
// whose mask leaves new files open to their group (umask 002). The data
// folder stays the user's alone.
TEST(ShortcutsExample, WorksAsWrittenOnAFreshInstall)
{
    const QString block = readmeBlock(QStringLiteral("## Shortcuts"));
    ASSERT_TRUE(block.contains(QStringLiteral("Backup"))) << block.toStdString();
    const TempDir home;
    ASSERT_FALSE(QFile::exists(home.file(QStringLiteral(".local/share/Vorn"))));
    runAsUser(home.path(), QStringLiteral("umask 002\n") + block);
    EXPECT_EQ(QFileInfo(home.file(QStringLiteral(".local/share/Vorn"))).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList shortcuts{QStringLiteral(TAVLORA_SHORTCUTS)};
    EXPECT_EQ(runAsUser(home.path(), QStringLiteral("\"$1\" list"), shortcuts), QStringLiteral("Backup\n"));

    runAsUser(home.path(), QStringLiteral("\"$1\" run Backup"), shortcuts);
    const QStringList archives = QDir(home.file(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1) << archives.join(u' ').toStdString();
    EXPECT_TRUE(archives.first().startsWith(QStringLiteral("Documents-"))) << archives.first().toStdString();
    EXPECT_EQ(runAsUser(home.path(), QStringLiteral("tar -tzf ~/Backups/*"), shortcuts), QStringLiteral("Documents/\n"));
}

namespace {

struct DepsCase {
    const char *name;
    bool root;
    const char *sudo;          // the fake sudo's script; none: not installed
    bool missing;              // two packages are not installed
    int exitCode;
    bool installs;             // apt-get installs the two
    bool asksAnAdministrator;  // names the two and the command to ask for
};

void PrintTo(const DepsCase &c, std::ostream *out) { *out << c.name; }

class InstallDeps : public ::testing::TestWithParam<DepsCase> {};

// A PATH of the script's own tools and fakes for the system's: dpkg-query
// (stress-ng and jq missing), id, sudo (which, as Debian's does, clears the
// environment) and apt-get, which notes what it was asked, and whether
// without questions, in `apt-get.log`.
void layOutTools(const TempDir &bin, const DepsCase &c)
{
    for (const char *tool : {"grep", "tr", "dirname", "env"})
        QFile::link(QStringLiteral("/usr/bin/") + QLatin1String(tool), bin.file(QLatin1String(tool)));
    const auto script = [&](const QString &name, const QString &body) {
        bin.write(name, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
        QFile::setPermissions(bin.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    script(QStringLiteral("dpkg-query"),
           c.missing ? QStringLiteral("case \"$3\" in jq|stress-ng) exit 1;; esac\nprintf installed\n")
                     : QStringLiteral("printf installed\n"));
    script(QStringLiteral("id"), c.root ? QStringLiteral("echo 0\n") : QStringLiteral("echo 1000\n"));
    script(QStringLiteral("apt-get"),
           QStringLiteral("echo \"$DEBIAN_FRONTEND $*\" >> '%1'\n").arg(bin.file(QStringLiteral("apt-get.log"))));
    if (c.sudo)
        script(QStringLiteral("sudo"), QString::fromUtf8(c.sudo));
}

} // namespace

// `make run` and `make test` install what is missing as root or with sudo;
// a user who can do neither is told what to ask an administrator for.
TEST_P(InstallDeps, InstallsOrNamesTheCommandToAskFor)
{
    const DepsCase &c = GetParam();
    const TempDir bin;
    layOutTools(bin, c);
    QProcess script;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), bin.path());
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/bin/bash"), {QStringLiteral(TAVLORA_DOCS_DIR "/../scripts/install-deps.sh")});
    ASSERT_TRUE(script.waitForFinished(30'000));
    const QString output = QString::fromUtf8(script.readAll());

    EXPECT_EQ(script.exitCode(), c.exitCode) << output.toStdString();
    const QString log = QString::fromUtf8(bin.read(QStringLiteral("apt-get.log")));
    EXPECT_EQ(log.contains(QStringLiteral("noninteractive install -y -qq --no-install-recommends stress-ng jq\n")),
              c.installs)
        << log.toStdString();
    EXPECT_EQ(output.contains(QStringLiteral("Installing")), c.installs) << output.toStdString();
    EXPECT_EQ(output.contains(QStringLiteral("Ask an administrator to install them with:\n\n"
                                             "    sudo apt-get install stress-ng jq\n")),
              c.asksAnAdministrator)
        << output.toStdString();
    if (!c.missing) {
        EXPECT_EQ(output, QString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readme, InstallDeps,
    ::testing::Values(
        DepsCase{"NothingMissingSaysNothing", false, nullptr, false, 0, false, false},
        DepsCase{"RootInstalls", true, nullptr, true, 0, true, false},
        DepsCase{"SudoInstalls", false, "[ \"$1\" = -v ] || exec env -i PATH=\"$PATH\" \"$@\"\n", true, 0, true, false},
        DepsCase{"WithoutSudoAsksAnAdministrator", false, nullptr, true, 1, false, true},
        DepsCase{"RefusedSudoAsksAnAdministrator", false, "echo 'you may not run sudo' >&2\nexit 1\n", true, 1,
                 false, true}),
    [](const auto &info) { return std::string(info.param.name); });
