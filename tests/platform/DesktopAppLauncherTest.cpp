/*
 * Exercises the desktop-entry launcher and the host settings that feed it. DesktopAppLauncher is
 * built from a map of app identifiers to ordered candidate entries or URLs, plus a list of folders
 * to search. locate picks a candidate, exists checks a path or URL, and open reports through a
 * callback that carries an optional error message. HostSettings supplies default launch targets
 * and merges overrides read from an environment variable.
 */
#include "platform/HostSettings.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tavlora;

TEST(DesktopAppLauncher, LocatesTheFirstInstalledCandidate)
{
    const test::TempDir system;
    const test::TempDir user;
    system.write("xterm.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    user.write("org.kde.konsole.desktop", "[Desktop Entry]\nType=Application\nExec=konsole\n");
    system.write("org.kde.konsole.desktop", "[Desktop Entry]\nType=Application\nExec=konsole\n");

    // The first two Terminal candidates are in neither folder. org.kde.konsole.desktop is in both,
    // and user.path() comes first in the folder list, so the user copy is returned.
    const DesktopAppLauncher launcher(
        {{"com.apple.Terminal", {"../escape.desktop", "org.gnome.Terminal.desktop", "org.kde.konsole.desktop", "xterm.desktop"}},
         {"com.apple.finder", {"nautilus.desktop", "file://~"}},
         {"com.apple.Music", {"rhythmbox.desktop"}}},
        {user.path(), system.path()});

    // Candidates in order; for one candidate, the earlier folder wins.
    EXPECT_EQ(launcher.locate("com.apple.Terminal"), QDir(user.path()).filePath("org.kde.konsole.desktop"));
    // The file manager falls back to the home folder's default handler.
    EXPECT_EQ(launcher.locate("com.apple.finder"), QUrl::fromLocalFile(QDir::homePath()).toString());
    // No folder holds rhythmbox.desktop and the Music entry has no other candidate, so nothing is
    // found; an identifier missing from the map gives the same.
    EXPECT_EQ(launcher.locate("com.apple.Music"), std::nullopt);
    EXPECT_EQ(launcher.locate("com.example.unknown"), std::nullopt);

    EXPECT_TRUE(launcher.exists(QDir(system.path()).filePath("xterm.desktop")));
    EXPECT_FALSE(launcher.exists(QDir(system.path()).filePath("gone.desktop")));
    // A URL counts as existing without any file check.
    EXPECT_TRUE(launcher.exists("https://example.org"));
    // A chosen path is a file, never handed to a URL handler.
    EXPECT_FALSE(launcher.exists(system.path() + "/gone://xterm.desktop"));
    // An absolute path is not a URL even when it contains a scheme-like separator.
    EXPECT_FALSE(DesktopAppLauncher::isUrl("/opt/x://y.desktop"));
}

TEST(DesktopAppLauncher, RefusesToRunAnythingButADesktopEntry)
{
    const test::TempDir dir;
    const QString script = dir.write("run.sh", "#!/bin/sh\ntouch ran\n");
    // The script is made executable, so the refusal rests on its not being a desktop entry rather
    // than on missing permissions.
    QFile::setPermissions(script, QFile::Permissions(0x7700));
    DesktopAppLauncher launcher({}, {dir.path()});
    std::optional<QString> error;
    bool called = false;
    launcher.open(script, [&](std::optional<QString> e) {
        called = true;
        error = e;
    });
    // The refusal is reported before open returns, without waiting on any event loop.
    ASSERT_TRUE(called);
    EXPECT_EQ(error, QStringLiteral("It isn’t an application’s desktop entry."));
}

TEST(HostSettings, LaunchTargetsHaveDefaultsForTheSixBuiltInsAndAnOverride)
{
    const HostSettings defaults;
    EXPECT_EQ(defaults.launchTargets.keys(),
              QStringList({"com.apple.Music", "com.apple.Notes", "com.apple.Safari", "com.apple.Terminal",
                           "com.apple.finder", "com.apple.systempreferences"}));

    // Spaces around names are trimmed and a piece without an equals sign is dropped; keys not
    // named keep their defaults.
    qputenv("TAVLORA_LAUNCH_TARGETS", "com.apple.Music = vlc.desktop, audacious.desktop ;broken;");
    const HostSettings s = HostSettings::fromEnvironment();
    // Unset right after reading, so later tests see the defaults.
    qunsetenv("TAVLORA_LAUNCH_TARGETS");
    EXPECT_EQ(s.launchTargets.value("com.apple.Music"), QStringList({"vlc.desktop", "audacious.desktop"}));
    EXPECT_EQ(s.launchTargets.value("com.apple.Notes"), defaults.launchTargets.value("com.apple.Notes"));
}

TEST(DesktopAppLauncher, ReportsAnApplicationThatFailsToStart)
{
    if (QStandardPaths::findExecutable("gio").isEmpty())
        GTEST_SKIP() << "gio missing";
    const test::TempDir dir;
    const QString marker = QDir(dir.path()).filePath("started");
    const struct {
        const char *name;
        QByteArray exec;
        bool fails;
    } cases[] = {
        {"missing program", "Exec=/nonexistent/tavlora-no-such-program\n", true},
        {"real program", "Exec=/usr/bin/touch " + marker.toUtf8() + "\n", false},
    };
    // Each case writes its own entry, named from the case with spaces turned into dashes, and uses
    // a fresh launcher that searches that folder.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString entry = dir.write(QString::fromUtf8(c.name).replace(' ', '-') + ".desktop",
                                        "[Desktop Entry]\nType=Application\nName=Test\n" + c.exec);
        DesktopAppLauncher launcher({}, {dir.path()});
        bool called = false;
        std::optional<QString> error;
        launcher.open(entry, [&](std::optional<QString> e) {
            called = true;
            error = e;
        });
        // Launch results arrive asynchronously, so this waits up to 20 seconds for the callback.
        ASSERT_TRUE(test::waitUntil([&] { return called; }, 20'000));
        EXPECT_EQ(error.has_value(), c.fails);
    }
    // The touch marker may appear after the callback, so it is awaited separately; it shows the
    // real program actually ran.
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(marker); }));
}
