/*
 * Checks the launcher's application choice. It covers the fixed list of standard shortcuts, the
 * default chosen for each widget key in the example, and the name shown for each choice. It also
 * covers the two-key JSON form and how a configuration becomes a Shortcut: a built-in gives its
 * standard entry, and a custom choice must be a valid .desktop application. HomeOverride points
 * HOME at a temporary folder so that "~" in a path expands there.
 */
#include "model/JsonDecode.h"
#include "model/LauncherConfiguration.h"
#include "support/TempDir.h"

#include <QDir>

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tavlora;

TEST(LauncherConfiguration, StandardListIsFixedAndStable)
{
    const QList<Shortcut> &standard = LauncherConfiguration::standard();
    QStringList names;
    for (const Shortcut &s : standard)
        names << s.name;
    // The order is fixed, so position 2 is Settings and position 3 is Terminal.
    EXPECT_EQ(names, QStringList({"Files", "Notes", "Settings", "Terminal", "Browser", "Music"}));
    EXPECT_EQ(standard[2].bundleID, "com.apple.systempreferences");
    EXPECT_EQ(standard[3].symbol, "terminal");
    // A second call to standard() yields the same ids, so ids are not made anew on each call.
    EXPECT_EQ(LauncherConfiguration::standard()[0].id, standard[0].id);
}

TEST(LauncherConfiguration, ExampleDefaults)
{
    const QString prefix = "shortcuts@example-v2-2-";
    struct Case {
        QString key;
        QString application;
    };
    // In these cases a number from 2 to 7 after the prefix picks the standard entry at that number
    // minus two (3 gives Notes, 7 gives Music). This still holds with a "-copy-" tail, a leading
    // "--" or a "+". Every other key falls back to the Files entry: 1, 8, no number, letters, a
    // number too long, another version, or an upper-case S.
    const Case cases[] = {
        {"shortcuts", "com.apple.finder"},
        {"shortcuts@0C6B1D1E-8C7E-4D47-9E2B-2B1B7E0C1A11", "com.apple.finder"},
        {prefix + "2", "com.apple.finder"},
        {prefix + "3", "com.apple.Notes"},
        {prefix + "4", "com.apple.systempreferences"},
        {prefix + "5", "com.apple.Terminal"},
        {prefix + "6", "com.apple.Safari"},
        {prefix + "7", "com.apple.Music"},
        {prefix + "1", "com.apple.finder"},
        {prefix + "8", "com.apple.finder"},
        {prefix + "3-copy-0C6B1D1E-8C7E-4D47-9E2B-2B1B7E0C1A11", "com.apple.Notes"},
        {prefix + "--5", "com.apple.Terminal"},
        {prefix + "+4", "com.apple.systempreferences"},
        {prefix, "com.apple.finder"},
        {prefix + "x3", "com.apple.finder"},
        {prefix + "99999999999999999999999", "com.apple.finder"},
        {"shortcuts@example-v2-3-3", "com.apple.finder"},
        {"Shortcuts@example-v2-2-3", "com.apple.finder"},
    };
    for (const Case &c : cases) {
        const LauncherConfiguration config = LauncherConfiguration::exampleDefault(c.key);
        EXPECT_EQ(config.application, c.application) << c.key.toStdString();
        // No example default carries a path.
        EXPECT_EQ(config.path, "");
    }
}

TEST(LauncherConfiguration, StandardAppAndName)
{
    EXPECT_EQ(LauncherConfiguration({"com.apple.Notes", ""}).standardApp()->name, "Notes");
    // The identifier is matched with letter case, so the lower-case one finds no standard app.
    EXPECT_EQ(LauncherConfiguration({"com.apple.notes", ""}).standardApp(), std::nullopt);
    struct Case {
        LauncherConfiguration config;
        QString name;
    };
    // A standard app's own name wins over any path, and a custom choice with no path asks for one.
    // Otherwise the name is the file name up to its last dot: "My App.app" gives "My App",
    // "org.gnome.Terminal.desktop" gives "org.gnome.Terminal", and "/opt/tool" gives "tool".
    const Case cases[] = {
        {{"com.apple.Music", "/ignored/Other.app"}, "Music"},
        {{"custom", ""}, "Choose an app"},
        {{"custom", "/Applications/My App.app"}, "My App"},
        {{"custom", "/usr/share/applications/org.gnome.Terminal.desktop"}, "org.gnome.Terminal"},
        {{"com.example.gone", "/opt/tool"}, "tool"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.config.name(), c.name) << c.config.path.toStdString();
}

TEST(LauncherConfiguration, JsonForm)
{
    const LauncherConfiguration config{"custom", "/opt/a.desktop"};
    const QJsonObject o = config.toJson();
    // The JSON form has exactly these two keys.
    EXPECT_EQ(o.keys(), QStringList({"application", "path"}));
    EXPECT_EQ(LauncherConfiguration::fromJson(o), config);

    const auto parse = [](const char *text) { return QJsonValue(QJsonDocument::fromJson(text).object()); };
    // Extra keys are ignored, but both keys are required, and path must be a string: null and
    // numbers are rejected.
    EXPECT_TRUE(decodeJson<LauncherConfiguration>(parse(R"({"application":"a","path":"","other":1})")));
    EXPECT_FALSE(decodeJson<LauncherConfiguration>(parse(R"({"application":"a"})")));
    EXPECT_FALSE(decodeJson<LauncherConfiguration>(parse(R"({"path":""})")));
    EXPECT_FALSE(decodeJson<LauncherConfiguration>(parse(R"({"application":"a","path":null})")));
    EXPECT_FALSE(decodeJson<LauncherConfiguration>(parse(R"({"application":"a","path":3})")));
}

namespace {

// A valid application entry with a comment line before it and an extra action group after the main
// one.
const QByteArray terminalEntry = "# comment\n[Desktop Entry]\nName=Console\nType=Application\nExec=sh %U\n"
                                 "[Desktop Action new]\nExec=other\n";

// Points the home folder at a temporary one for the life of the object.
class HomeOverride {
public:
    // The old HOME is kept so the destructor can put it back when the test ends.
    explicit HomeOverride(const QString &home) : m_old(qgetenv("HOME")) { qputenv("HOME", home.toUtf8()); }
    ~HomeOverride() { qputenv("HOME", m_old); }

private:
    QByteArray m_old;
};

} // namespace

TEST(LauncherConfiguration, BuiltInShortcutIsTheStandardEntry)
{
    const LauncherConfiguration notes{"com.apple.Notes", "/ignored"};
    const Result<Shortcut> a = notes.shortcut();
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->name, "Notes");
    // A built-in shortcut keeps the same id on every call, unlike a custom one.
    EXPECT_EQ(a->id, notes.shortcut()->id);
    // A built-in carries no path even when the configuration holds one.
    EXPECT_EQ(a->path, std::nullopt);
}

TEST(LauncherConfiguration, CustomDesktopEntry)
{
    test::TempDir dir;
    dir.write("apps/org.gnome.Console.desktop", terminalEntry);
    // This is set before shortcut() is called, so "~" in the path expands to the temporary folder.
    HomeOverride home(dir.path());

    // The path carries surrounding whitespace, a tilde and "..": it is expected to come out
    // trimmed, expanded and cleaned.
    const LauncherConfiguration config{"custom", "  ~/apps/../apps/org.gnome.Console.desktop \n"};
    const Result<Shortcut> first = config.shortcut();
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    EXPECT_EQ(first->name, "org.gnome.Console");
    // bundleID keeps the .desktop extension, while the name drops it.
    EXPECT_EQ(first->bundleID, "org.gnome.Console.desktop");
    EXPECT_EQ(first->symbol, "app");
    EXPECT_EQ(first->path, dir.path() + "/apps/org.gnome.Console.desktop");
    EXPECT_NE(first->id, config.shortcut()->id);   // a new id on every call

    // A leftover identifier of no built-in application takes the path too.
    EXPECT_TRUE((LauncherConfiguration{"com.example.gone", dir.file("apps/org.gnome.Console.desktop")}.shortcut().ok()));
}

TEST(LauncherConfiguration, InvalidCustomApplications)
{
    test::TempDir dir;
    // This entry has no Exec line.
    dir.write("Broken.desktop", "[Desktop Entry]\nType=Application\nName=No command\n");
    // This entry's Type is Link, not Application.
    dir.write("Link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    // Entries whose program is not installed cannot be opened.
    dir.write("Uninstalled.desktop", "[Desktop Entry]\nType=Application\nExec=no-such-program-tavlora %U\n");
    dir.write("MissingTry.desktop", "[Desktop Entry]\nType=Application\nTryExec=no-such-program-tavlora\nExec=sh\n");
    // This entry's Exec names an existing file that is not a program.
    dir.write("NotExecutable.desktop", "[Desktop Entry]\nType=Application\nExec=" + dir.file("Broken.desktop").toUtf8() + "\n");
    dir.write("Quoted.desktop", "[Desktop Entry]\nType=Application\nTryExec=/bin/sh\nExec=\"/bin/sh\" -c true\n");
    // The content is valid, but the file name lacks the .desktop extension.
    dir.write("NoExtension", terminalEntry);
    dir.write("Good.DESKTOP", terminalEntry);
    QDir().mkpath(dir.file("Folder.desktop"));

    const QString message = "Choose a valid desktop application (.desktop).";
    // Every invalid case, from an empty path to relative paths and a folder named like an entry,
    // gets the same message.
    const QString cases[] = {
        "",
        "apps/Good.DESKTOP",
        dir.file("NoExtension"),
        dir.file("Missing.desktop"),
        dir.file("Broken.desktop"),
        dir.file("Link.desktop"),
        dir.file("Folder.desktop"),
        dir.file("Uninstalled.desktop"),
        dir.file("MissingTry.desktop"),
        dir.file("NotExecutable.desktop"),
        "relative/Quoted.desktop",
    };
    for (const QString &path : cases) {
        const Result<Shortcut> result = LauncherConfiguration{"custom", path}.shortcut();
        ASSERT_FALSE(result.ok()) << path.toStdString();
        EXPECT_EQ(result.error().message, message);
    }
    // The extension is compared without letter case.
    EXPECT_TRUE((LauncherConfiguration{"custom", dir.file("Good.DESKTOP")}.shortcut().ok()));
    // A program written in quotes in Exec is accepted, with TryExec naming an installed program.
    EXPECT_TRUE((LauncherConfiguration{"custom", dir.file("Quoted.desktop")}.shortcut().ok()));
}
