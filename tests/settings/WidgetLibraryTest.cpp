/*
 * Tests WidgetLibrary, the package list behind the settings tab, through the LibraryTest fixture.
 * The fixture supplies a store, bundled packages Clock (General) and Meter (Audio), a custom
 * package folder and fakes for the folder chooser, alerts and workspace. Tests write package
 * folders, call reload() so the library re-reads them, and then drive filters, selection, page
 * groups, folder actions, uninstall and install. They check the matches, the store's preferences,
 * tab and toast, and the library's error and notice lines. An install reads the chosen folder,
 * asks for confirmation and reads it again after the alert before copying it.
 */
#include "LibraryFixture.h"

#include "model/PageLayout.h"
#include "widgets/WidgetRegistry.h"

#include <QDir>
#include <QJsonDocument>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Page group headings in their returned order, for a compact comparison.
QStringList headings(const QList<PageGroup> &groups)
{
    QStringList list;
    for (const PageGroup &group : groups)
        list << group.heading;
    return list;
}

} // namespace

TEST_F(LibraryTest, MatchesFilterByCategoryAndName)
{
    struct Case {
        QString category, search;
        QStringList expected;
    };
    // A custom package whose name contains a space, for the search cases.
    writePackage(dir, QStringLiteral("Vorn/Widgets/spaced.vornwidget"),
                 validManifest(QStringLiteral("spaced"), QStringLiteral("Big Clock")));
    library->reload();
    // Category is compared exactly, while search is a case-insensitive substring used untrimmed.
    // Matches come sorted by name; for example, "clo" in General gives Big Clock then Clock.
    const Case cases[] = {
        {"All", "", {"Big Clock", "Clock", "Meter"}},
        {"Audio", "", {"Meter"}},
        {"audio", "", {}},                  // compared exactly with the category name
        {"General", "clo", {"Big Clock", "Clock"}},
        {"All", "METER", {"Meter"}},        // letter case ignored
        {"All", " ", {"Big Clock"}},        // used as typed: a space finds names with one
        {"System", "", {}},
    };
    for (const Case &c : cases) {
        library->setCategory(c.category);
        library->setSearch(c.search);
        EXPECT_EQ(matchNames(), c.expected) << c.category.toStdString() << "/" << c.search.toStdString();
    }
    // All comes first, then the category names in order; System is offered though nothing in this
    // set falls under it.
    EXPECT_EQ(library->categoryChoices(), (QStringList{"All", "Audio", "General", "Monitoring", "System"}));
}

TEST_F(LibraryTest, SelectionFallsBackToFirstMatchAndComesBack)
{
    // Nothing picked yet, so the first row, Clock, is shown as selected.
    EXPECT_EQ(library->selectedPackage()->id(), "clock");   // nothing picked: first row
    library->select(QStringLiteral("meter"));
    EXPECT_EQ(library->selectedPackage()->id(), "meter");

    // Meter is hidden by "clo". The shown selection falls back to Clock while the stored pick
    // stays meter, which is why clearing the search brings meter back.
    library->setSearch(QStringLiteral("clo"));
    EXPECT_EQ(library->selectedPackage()->id(), "clock");
    EXPECT_TRUE(library->isHighlighted(library->matches().first()));
    EXPECT_EQ(library->selectedPackageID(), "meter");

    library->setSearch(QString());
    EXPECT_EQ(library->selectedPackage()->id(), "meter");

    library->setSearch(QStringLiteral("nothing"));
    // With no matches there is nothing to show as selected.
    EXPECT_EQ(library->selectedPackage(), std::nullopt);
    EXPECT_TRUE(library->matches().isEmpty());
}

TEST_F(LibraryTest, DetailRowsAndNotes)
{
    // Bundled packages get four rows, cannot be uninstalled and carry the included-widgets note.
    const WidgetPackage clock = *store->widgets().package(WidgetKind{"clock"});
    EXPECT_EQ(WidgetLibrary::details(clock), (QList<LibraryDetail>{{"Developer", "Tavlora"},
                                                                   {"Version", "1.0"},
                                                                   {"Source", "Included with Tavlora"},
                                                                   {"Access", "Clock and theme only"}}));
    EXPECT_FALSE(WidgetLibrary::canUninstall(clock));
    EXPECT_TRUE(WidgetLibrary::note(clock).startsWith("Included widgets live inside the Tavlora app."));

    QJsonObject custom = validManifest(QStringLiteral("custom"), QStringLiteral("Custom"));
    custom.insert(QStringLiteral("permissions"), QJsonArray{"spotify", "network"});
    custom.insert(QStringLiteral("networkOrigins"), QJsonArray{"https://a.example", "https://b.example"});
    writePackage(dir, QStringLiteral("Vorn/Widgets/custom.vornwidget"), custom);
    // The same manifest under a new id with an empty origin list, written as a second package.
    custom.insert(QStringLiteral("id"), QStringLiteral("empty-origins"));
    custom.insert(QStringLiteral("networkOrigins"), QJsonArray());
    writePackage(dir, QStringLiteral("Vorn/Widgets/empty-origins.vornwidget"), custom);
    library->reload();

    const WidgetPackage withOrigins = *store->widgets().package(WidgetKind{"custom"});
    const QList<LibraryDetail> rows = WidgetLibrary::details(withOrigins);
    // The custom package adds a fifth row, Network, listing origins one per line.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[2], (LibraryDetail{"Source", "Custom widget"}));
    EXPECT_EQ(rows[3], (LibraryDetail{"Access", "spotify, network"}));   // as written, in manifest order
    EXPECT_EQ(rows[4], (LibraryDetail{"Network", "https://a.example\nhttps://b.example"}));
    EXPECT_TRUE(WidgetLibrary::canUninstall(withOrigins));
    EXPECT_EQ(WidgetLibrary::note(withOrigins), "This widget lives in your custom widget folder.");

    // An empty origin list shows no network row, like a missing one.
    EXPECT_EQ(WidgetLibrary::details(*store->widgets().package(WidgetKind{"empty-origins"})).size(), 4);
}

TEST_F(LibraryTest, PageGroupsKeepFilteredKnownWidgets)
{
    // A bundled launcher package, so page 3 has known widgets.
    writePackage(resources, QStringLiteral("Widgets/shortcuts.vornwidget"),
                 validManifest(QStringLiteral("shortcuts"), QStringLiteral("Launcher")));
    library->reload();
    // Kinds are "id@instance"; "gone" matches no package. Pages map to overview, focus and system
    // in that order.
    store->updatePreferences([](Preferences &p) {
        p.pageCount = 3;
        p.pageLayouts.insert(rawValue(Board::overview),
                             PageLayout::preset(PageLayout::Preset::three,
                                                {WidgetKind{"clock@a"}, WidgetKind{"gone@b"}, WidgetKind{"meter"}}));
        p.pageLayouts.insert(rawValue(Board::focus),
                             PageLayout::preset(PageLayout::Preset::two, {WidgetKind{"gone@c"}}));
        p.pageLayouts.insert(rawValue(Board::system),
                             PageLayout::preset(PageLayout::Preset::three,
                                                {WidgetKind{"shortcuts@example-v2-2-3"}, WidgetKind{"shortcuts@x"}}));
        p.launchers.insert("shortcuts@x", LauncherConfiguration{"custom", "/usr/share/applications/My Editor.desktop"});
    });

    QList<PageGroup> groups = library->pageGroups();
    // Unknown widgets are dropped, and a page left empty gets no group; headings keep the page
    // numbers, hence Page 1 then Page 3.
    EXPECT_EQ(headings(groups), (QStringList{"Page 1", "Page 3"}));   // page 2 holds only unknown packages
    ASSERT_EQ(groups[0].widgets.size(), 2);
    EXPECT_EQ(groups[0].widgets[0].kind.rawValue, "clock@a");
    // Subtitles of ordinary widgets are their package category: clock is General, meter is Audio.
    EXPECT_EQ(groups[0].widgets[0].subtitle, "General");
    EXPECT_FALSE(groups[0].widgets[0].launcher);
    EXPECT_EQ(groups[0].widgets[1].subtitle, "Audio");
    ASSERT_EQ(groups[1].widgets.size(), 2);
    EXPECT_TRUE(groups[1].widgets[0].launcher);
    EXPECT_EQ(groups[1].widgets[0].subtitle, "Notes");       // the example default
    // The stored configuration's .desktop path "…/My Editor.desktop" becomes the subtitle "My
    // Editor"; the instance without one shows the example default.
    EXPECT_EQ(groups[1].widgets[1].subtitle, "My Editor");   // the stored configuration

    // The category filter applies to page groups too: only meter survives, and page 3 disappears.
    library->setCategory(QStringLiteral("Audio"));
    groups = library->pageGroups();
    EXPECT_EQ(headings(groups), (QStringList{"Page 1"}));
    ASSERT_EQ(groups[0].widgets.size(), 1);
    EXPECT_EQ(groups[0].widgets[0].kind.rawValue, "meter");

    // The launcher being configured stays set until the sheet reports it closed.
    library->configureLauncher(WidgetKind{"shortcuts@x"});
    EXPECT_EQ(library->configuringLauncher()->rawValue, "shortcuts@x");
    library->launcherSheetClosed();
    EXPECT_EQ(library->configuringLauncher(), std::nullopt);
}

TEST_F(LibraryTest, ShowInLayoutSetsBoardThenTab)
{
    store->setSettingsTab(SettingsTab::packages);
    // The board is set in preferences first, then the tab switches from packages to layouts.
    library->showInLayout(Board::system);
    EXPECT_EQ(store->preferences().board, Board::system);
    EXPECT_EQ(store->settingsTab(), SettingsTab::layouts);
}

TEST_F(LibraryTest, UninstallRules)
{
    writePackage(dir, QStringLiteral("Vorn/Widgets/custom.vornwidget"),
                 validManifest(QStringLiteral("custom"), QStringLiteral("Aardvark")));
    library->reload();
    library->select(QStringLiteral("custom"));
    EXPECT_EQ(library->selectedPackage()->id(), "custom");

    // An included package is left alone without error.
    library->uninstall(*store->widgets().package(WidgetKind{"clock"}));
    EXPECT_TRUE(store->widgets().package(WidgetKind{"clock"}).has_value());
    EXPECT_EQ(library->error(), std::nullopt);

    // The custom package's folder is deleted and the list reloaded. The stored pick stays custom
    // while the shown selection falls back to Clock.
    library->uninstall(*library->selectedPackage());
    EXPECT_FALSE(QFileInfo::exists(path("Widgets/custom.vornwidget")));
    EXPECT_EQ(matchNames(), (QStringList{"Clock", "Meter"}));
    EXPECT_EQ(library->selectedPackage()->id(), "clock");   // falls back to the first match
    EXPECT_EQ(library->selectedPackageID(), "custom");
}

TEST_F(LibraryTest, FolderActionsGoThroughTheWorkspace)
{
    library->openIncludedFolder();
    library->openCustomFolder();
    library->reveal(*store->widgets().package(WidgetKind{"meter"}));
    // Folders open as local file URLs, in call order. A package is revealed by its path instead of
    // opened.
    EXPECT_EQ(workspace.opened, (QList<QUrl>{QUrl::fromLocalFile(store->widgets().bundledDirectory()),
                                            QUrl::fromLocalFile(store->widgets().installedDirectory())}));
    EXPECT_EQ(workspace.revealed, QStringList{resources.file("Widgets/meter.vornwidget")});
    // When every action succeeds, no toast is shown.
    EXPECT_FALSE(store->toast().has_value());
}

// The folder's handler gives up after it started, or none can be started:
// the toast says which folder and why.
TEST_F(LibraryTest, FolderActionsThatFailSayWhyInTheToast)
{
    // The late failure text a folder handler might report.
    const QString why = QStringLiteral("No application is registered (gio ended with exit status 3)");
    // For a package, the toast names its containing Widgets folder, not the package folder.
    const QString widgets = QStringLiteral("“") + resources.file("Widgets") + QStringLiteral("”: ");
    const struct {
        const char *what;
        std::function<void()> act;
        bool opens;
        QString toast;
    } cases[] = {
        {"included folder", [&] { library->openIncludedFolder(); }, true,
         QStringLiteral("Couldn’t open “") + store->widgets().bundledDirectory() + QStringLiteral("”: ") + why},
        {"custom folder", [&] { library->openCustomFolder(); }, true,
         QStringLiteral("Couldn’t open “") + store->widgets().installedDirectory() + QStringLiteral("”: ") + why},
        {"package's folder", [&] { library->reveal(*store->widgets().package(WidgetKind{"meter"})); }, true,
         QStringLiteral("Couldn’t open ") + widgets + why},
        {"no opener", [&] { library->openCustomFolder(); }, false,
         QStringLiteral("Couldn’t open “") + store->widgets().installedDirectory()
             + QStringLiteral("”: No program that opens folders is installed.")},
    };
    // Every open or reveal in the fake now reports the late failure. With openSucceeds false, open
    // returns false without calling it, which yields the no-opener text.
    workspace.lateFailure = why;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        workspace.openSucceeds = c.opens;
        c.act();
        // Each action replaces the toast, so each case sees only its own text.
        EXPECT_EQ(store->toast(), c.toast);
    }
}

TEST_F(LibraryTest, ReloadFollowsTheFoldersAndTheirErrors)
{
    // An unparsable manifest produces one error prefixed with the package folder name.
    dir.write("Vorn/Widgets/broken.vornwidget/manifest.json", "{");
    library->reload();
    ASSERT_EQ(store->widgets().errors().size(), 1);
    EXPECT_TRUE(store->widgets().errors().first().startsWith("broken.vornwidget: "));
    QDir(path("Widgets/broken.vornwidget")).removeRecursively();
    library->reload();
    // Once the folder is removed, reloading clears the error list.
    EXPECT_TRUE(store->widgets().errors().isEmpty());
}

TEST_F(LibraryTest, ConfirmationText)
{
    WidgetManifest plain;
    plain.name = "Clock";
    plain.author = "Ada";
    plain.version = "2.1";
    const Alert alert = WidgetLibrary::confirmation(plain);
    EXPECT_EQ(alert.title, "Install Clock?");
    // With no permissions and no origins, the message says "clock and theme only" and "Network:
    // none."
    EXPECT_EQ(alert.message, "By Ada, version 2.1.\n\nRequested access: clock and theme only.\n\nNetwork: none.\n\n"
                             "An installed package with the same ID will be replaced.");
    EXPECT_EQ(alert.buttons, (QStringList{"Install", "Cancel"}));

    WidgetManifest emptyOrigins = plain;
    emptyOrigins.networkOrigins = QStringList();
    // An empty origin list reads the same as a missing one.
    EXPECT_EQ(WidgetLibrary::confirmation(emptyOrigins).message, alert.message);

    WidgetManifest asking = plain;
    asking.permissions = {"spotify", "calendar"};
    asking.networkOrigins = QStringList{"https://a.example", "https://b.example"};
    // Permissions and origins are joined with ", " in the order given.
    EXPECT_EQ(WidgetLibrary::confirmation(asking).message,
              "By Ada, version 2.1.\n\nRequested access: spotify, calendar.\n\n"
              "Network: https://a.example, https://b.example.\n\n"
              "An installed package with the same ID will be replaced.");
}

TEST_F(LibraryTest, InstallRefusesWrongFoldersAndCancelKeepsTheError)
{
    // One answer is used per install() call: a folder with an upper-case suffix, a cancelled
    // panel, an invalid manifest, then a good package.
    chooser.answers = {source("Capital.VORNWIDGET", validManifest(QStringLiteral("capital"))),
                       std::nullopt,
                       writePackage(outside, "bad.vornwidget", QJsonObject{{"apiVersion", 1}}),
                       source("good.vornwidget", validManifest(QStringLiteral("good"), QStringLiteral("Good")))};
    // Button 1 is Cancel, so the good package's alert is declined.
    alerts.autoAnswer = 1;

    library->install();
    // "Capital.VORNWIDGET" is refused, so the suffix check is case-sensitive.
    EXPECT_EQ(library->error(), "Choose a .vornwidget folder");
    ASSERT_EQ(chooser.panels.size(), 1);
    EXPECT_EQ(chooser.panels.first().title, "Install a Tavlora widget");
    EXPECT_EQ(chooser.panels.first().pick, FolderChooser::Pick::folder);
    // In the home folder, never where Tavlora happened to be started.
    EXPECT_EQ(chooser.panels.first().start.folder, QDir::homePath());

    library->install();   // cancelled panel
    // A cancelled panel keeps the previous error.
    EXPECT_EQ(library->error(), "Choose a .vornwidget folder");

    library->install();   // invalid package: the reader's message
    ASSERT_TRUE(library->error().has_value());
    EXPECT_EQ(*library->error(), WidgetPackage::read(outside.file("bad.vornwidget"), false).error().message);
    // An invalid package fails before any confirmation is shown.
    EXPECT_TRUE(alerts.shown.isEmpty());

    library->install();   // cancelled alert
    EXPECT_EQ(library->notice(), std::nullopt);
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "Install Good?");
    // Declining the alert leaves the earlier error in place and installs nothing.
    EXPECT_EQ(*library->error(), WidgetPackage::read(outside.file("bad.vornwidget"), false).error().message);
    EXPECT_FALSE(store->widgets().package(WidgetKind{"good"}).has_value());
}

TEST_F(LibraryTest, InstallSucceedsClearsTheErrorAndReplaces)
{
    // A plain file rather than a package folder gives an error, which the next successful install
    // clears.
    chooser.answers = {std::optional<QString>(outside.file("missing.txt")),
                       source("good.vornwidget", validManifest(QStringLiteral("good"), QStringLiteral("Good")))};
    alerts.autoAnswer = 0;
    library->install();
    ASSERT_TRUE(library->error().has_value());
    library->install();
    EXPECT_EQ(library->error(), std::nullopt);
    EXPECT_EQ(matchNames(), (QStringList{"Clock", "Good", "Meter"}));
    // The new package is picked, and the tab says it is in.
    EXPECT_EQ(library->selectedPackage()->id(), "good");
    EXPECT_EQ(library->notice(), "“Good” is installed.");

    // A new version of the same id replaces the installed one.
    QJsonObject newer = validManifest(QStringLiteral("good"), QStringLiteral("Good"));
    newer.insert("version", "2.0");
    chooser.answers = {source("v2/good.vornwidget", newer)};
    library->install();
    EXPECT_EQ(library->error(), std::nullopt);
    EXPECT_EQ(store->widgets().package(WidgetKind{"good"})->manifest.version, "2.0");
    // Exactly one folder, hidden entries included, remains for the id: the new version replaced
    // the old one and left nothing behind.
    EXPECT_EQ(QDir(path("Widgets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"good.vornwidget"});

    // Choosing the installed copy itself passes and only reloads.
    library->uninstall(*store->widgets().package(WidgetKind{"clock"}));   // no-op, keeps the error line empty
    // Choosing the installed folder itself passes without an error and keeps version 2.0.
    chooser.answers = {path("Widgets/good.vornwidget")};
    library->install();
    EXPECT_EQ(library->error(), std::nullopt);
    EXPECT_EQ(store->widgets().package(WidgetKind{"good"})->manifest.version, "2.0");
}

TEST_F(LibraryTest, PackageChangedAfterConfirmationIsNotInstalled)
{
    const QString folder = source("good.vornwidget", validManifest(QStringLiteral("good"), QStringLiteral("Good")));
    // autoAnswer stays −1, so the confirmation alert waits open until choose().
    chooser.answers = {folder};
    library->install();
    ASSERT_EQ(alerts.open.size(), 1);

    // The folder is edited while the alert is open: it now asks for more.
    QJsonObject changed = validManifest(QStringLiteral("good"), QStringLiteral("Good"));
    changed.insert("permissions", QJsonArray{"spotify"});
    // The manifest is rewritten under the open alert to ask for spotify access.
    outside.write("good.vornwidget/manifest.json", QJsonDocument(changed).toJson());
    alerts.choose(0);

    EXPECT_EQ(library->error(), WidgetRegistry::changedAfterConfirmation);
    EXPECT_FALSE(store->widgets().package(WidgetKind{"good"}).has_value());
    // Nothing was copied, not even a hidden partial folder.
    EXPECT_TRUE(QDir(path("Widgets")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
