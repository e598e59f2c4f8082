/*
 * Tests the launcher sheet for a widget instance. The sheet starts from the store's effective
 * configuration, rejects an invalid custom path, and normalises a valid one on save, writing the
 * preferences file at once. Browsing fills the path from the folder chooser. The chooser comes
 * from the library fixture; it records each panel it shows and returns its scripted answers in
 * order.
 */
#include "LibraryFixture.h"

#include "settings/LauncherSettings.h"

using namespace tavlora;
using namespace tavlora::test;

namespace {

// A minimal desktop entry, written in the save test so that the custom path points at a real file.
const QByteArray shellEntry = "[Desktop Entry]\nType=Application\nName=Shell\nExec=sh\n";

class LauncherSheetTest : public LibraryTest {
protected:
    // Reads the launchers object from the file on disk, to tell an immediate write apart from the
    // delayed one.
    QJsonObject savedLaunchers() { return readObject("preferences.json").value("launchers").toObject(); }
};

} // namespace

TEST_F(LauncherSheetTest, StartsFromTheEffectiveConfiguration)
{
    // With nothing stored, the draft is the instance's built-in default: an application id with an
    // empty path.
    EXPECT_EQ(LauncherSettings(*store, "shortcuts@example-v2-2-7", &chooser).draft(),
              (LauncherConfiguration{"com.apple.Music", ""}));
    // Once a configuration is stored for the instance, a new sheet starts from that stored value
    // instead of the default.
    store->updatePreferences([](Preferences &p) { p.launchers.insert("shortcuts@example-v2-2-7", {"custom", "/x.desktop"}); });
    EXPECT_EQ(LauncherSettings(*store, "shortcuts@example-v2-2-7", &chooser).draft(),
              (LauncherConfiguration{"custom", "/x.desktop"}));

    const QList<LauncherChoice> choices = LauncherSettings::choices();
    // There are seven choices, with the custom entry last.
    ASSERT_EQ(choices.size(), 7);
    EXPECT_EQ(choices.first(), (LauncherChoice{"Files", "com.apple.finder"}));
    EXPECT_EQ(choices.last(), (LauncherChoice{"Custom application…", "custom"}));
}

TEST_F(LauncherSheetTest, InvalidSaveKeepsTheSheetAndEditingClearsTheError)
{
    LauncherSettings sheet(*store, "shortcuts@x", &chooser);
    sheet.setApplication("custom");
    EXPECT_TRUE(sheet.showsPath());
    sheet.setPath("relative/app.desktop");
    // A relative path is refused. save returns false, sets the error and leaves the launchers
    // preference without the instance.
    EXPECT_FALSE(sheet.save());
    EXPECT_EQ(sheet.error(), "Choose a valid desktop application (.desktop).");
    EXPECT_FALSE(store->preferences().launchers.contains("shortcuts@x"));

    // Any edit of the path clears the error, even one that only adds whitespace.
    sheet.setPath("relative/app.desktop ");
    EXPECT_EQ(sheet.error(), std::nullopt);
}

TEST_F(LauncherSheetTest, SavingACustomPathStoresItExpandedAndStandardised)
{
    dir.write("home/apps/shell.desktop", shellEntry);
    const QByteArray oldHome = qgetenv("HOME");
    // HOME is pointed into the temporary folder so that ~ expands there. It is restored right
    // after save and before any assertion can end the test early.
    qputenv("HOME", dir.file("home").toUtf8());

    LauncherSettings sheet(*store, "shortcuts@x", &chooser);
    sheet.setApplication("custom");
    // Surrounding whitespace is trimmed, ~ is expanded and the ../apps detour is removed, leaving
    // <temp>/home/apps/shell.desktop.
    sheet.setPath("  ~/apps/../apps/shell.desktop\n");
    const bool saved = sheet.save();
    qputenv("HOME", oldHome);

    ASSERT_TRUE(saved);
    const LauncherConfiguration expected{"custom", dir.file("home/apps/shell.desktop")};
    EXPECT_EQ(store->preferences().launchers.value("shortcuts@x"), expected);
    // Written at once, not after the delayed save.
    EXPECT_EQ(savedLaunchers().value("shortcuts@x").toObject(), expected.toJson());
}

TEST_F(LauncherSheetTest, BuiltInChoiceKeepsThePathTextAndBrowsingFillsThePath)
{
    // The first browse gets a cancel (nullopt), and the second gets the picked file.
    chooser.answers = {std::nullopt, dir.file("picked.desktop")};
    LauncherSettings sheet(*store, "shortcuts@x", &chooser);
    sheet.setApplication("custom");
    sheet.setPath("/typed.desktop");
    sheet.browse();   // cancelled
    EXPECT_EQ(sheet.draft().path, "/typed.desktop");
    sheet.browse();
    EXPECT_EQ(sheet.draft().path, dir.file("picked.desktop"));
    ASSERT_EQ(chooser.panels.size(), 2);
    EXPECT_EQ(chooser.panels.first().title, "Choose an application");
    EXPECT_EQ(chooser.panels.last().title, "Choose an application");
    EXPECT_EQ(chooser.panels.last().pick, FolderChooser::Pick::file);
    // The panel starts among the installed applications, listing desktop entries.
    EXPECT_EQ(chooser.panels.last().start.folder, "/usr/share/applications");
    EXPECT_EQ(chooser.panels.last().start.nameFilters, QStringList{"Applications (*.desktop)"});

    // Switching to a built-in keeps the typed or picked path. save then stores that path alongside
    // the built-in id.
    sheet.setApplication("com.apple.Terminal");
    ASSERT_TRUE(sheet.save());
    EXPECT_EQ(store->preferences().launchers.value("shortcuts@x"),
              (LauncherConfiguration{"com.apple.Terminal", dir.file("picked.desktop")}));
}
