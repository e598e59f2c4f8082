// Launchers on this desktop: every start that fails tells the user why, with
// the opener's own words and how it ended.
#include "app/StoreFixture.h"
#include "model/LauncherConfiguration.h"
#include "platform/HostSettings.h"
#include "platform/LaunchEnvironment.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Looks up the standard launcher configuration by bundle identifier; an unknown identifier yields
// a default-constructed Shortcut rather than a failure.
Shortcut builtIn(const QString &bundleID)
{
    for (const Shortcut &shortcut : LauncherConfiguration::standard()) {
        if (shortcut.bundleID == bundleID)
            return shortcut;
    }
    return {};
}

// A folder on PATH whose only program is `name`, with this text.
QString programFolder(const TempDir &dir, const QString &name, const QByteArray &script)
{
    // The script goes to bin/<name> inside the temporary folder, and the owner-only permissions
    // add the execute bit so the shell can run it through its shebang line.
    const QString path = dir.write(QStringLiteral("bin/") + name, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Returns the bin folder rather than the script, because the caller puts the folder itself on
    // PATH.
    return dir.file(QStringLiteral("bin"));
}

// Reuses the store fixture's folder and manual clock but swaps the fake launcher for the real
// desktop launcher, so the toast text comes from real child processes and how they end.
class StoreDesktopLaunch : public StoreTest {
protected:
    // Launches `shortcut` with the desktop launcher, PATH only `bin`; the
    // toast it leaves.
    QString toastOf(const Shortcut &shortcut, const QString &bin, const QStringList &appFolders)
    {
        // Declared before the ScopedEnvironment, so it is destroyed after it: record() then runs
        // on the restored environment instead of leaving the PATH-only one recorded for later
        // tests.
        struct RecordAgainAtEnd {
            ~RecordAgainAtEnd() { LaunchEnvironment::record(); }
        } recordAgain;
        ScopedEnvironment environment;
        environment.set("PATH", bin.toUtf8());
        // Unsetting both locale variables keeps the opener's messages untranslated, so they match
        // the expected English text.
        environment.set("LANG", std::nullopt);
        environment.set("LC_ALL", std::nullopt);
        // Called after the variables are set and before the launcher is created, so what
        // LaunchEnvironment records is this PATH-only environment.
        LaunchEnvironment::record();
        DesktopAppLauncher desktop(HostSettings::defaultLaunchTargets(), appFolders);
        VornStore::Setup setup = storeSetup();
        // The store keeps a pointer to the local launcher; the store is declared later, so it is
        // destroyed first.
        setup.launcher = &desktop;
        VornStore store(std::move(setup));
        store.launch(shortcut);
        // The outcome arrives only after the child exits; advancing by zero runs whatever tasks
        // are due until a toast appears.
        waitUntil([&] {
            time.advance(0);
            return store.toast().has_value();
        });
        return store.toast().value_or(QString());
    }
};

} // namespace

// Each opener is a script named gio: the first prints a reason to stderr, the second exits
// silently, the third kills itself. The expected toasts show the reason with its "gio: <uri>: "
// prefix removed, then how gio ended in parentheses; without a reason, only the ending is shown.
TEST_F(StoreDesktopLaunch, FilesWithoutAFileManagerSaysWhy)
{
    const struct {
        const char *what;
        QByteArray opener;
        const char *toast;
    } cases[] = {
        {"opener explains", "#!/bin/sh\necho \"gio: file://$HOME: No application is registered\" >&2\nexit 3\n",
         "Couldn’t open Files: No application is registered (gio ended with exit status 3)"},
        {"opener silent", "#!/bin/sh\nexit 3\n", "Couldn’t open Files: gio ended with exit status 3"},
        {"opener killed", "#!/bin/sh\nkill -9 $$\n", "Couldn’t open Files: gio ended with signal 9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders for each case, so no case finds a previous case's script.
        const TempDir bin;
        const TempDir noApplications;
        EXPECT_EQ(toastOf(builtIn(QStringLiteral("com.apple.finder")), programFolder(bin, QStringLiteral("gio"), c.opener),
                          {noApplications.path()}),
                  QString::fromUtf8(c.toast));
    }
}

// Where gio finds no terminal for a terminal application, its reason
// reaches the toast.
TEST_F(StoreDesktopLaunch, TerminalApplicationWithoutATerminalSaysWhy)
{
    // The real gio is linked into bin, so PATH still holds only that one program.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio missing";
    const TempDir bin;
    // QFile::link does not create parent folders, so bin must exist first.
    QDir().mkpath(bin.file(QStringLiteral("bin")));
    ASSERT_TRUE(QFile::link(gio, bin.file(QStringLiteral("bin/gio"))));
    const TempDir applications;
    // PATH holds only gio, so no terminal program can be found for this Terminal=true entry.
    applications.write(QStringLiteral("xterm.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Shell\nExec=/bin/sh\nTerminal=true\n");
    EXPECT_EQ(toastOf(builtIn(QStringLiteral("com.apple.Terminal")), bin.file(QStringLiteral("bin")),
                      {applications.path()}),
              QStringLiteral("Couldn’t open Terminal: Unable to find terminal required for application "
                             "(gio ended with exit status 1)"));
}
