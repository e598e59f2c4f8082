/*
 * Tests the Widgets tab of the settings window. Two widget packages are written into resources
 * before the base fixture's SetUp runs. The store is set to the packages tab, and the SettingsView
 * gets a WidgetLibrary::Setup that carries a fake folder chooser and fake alerts. The helpers
 * texts and buttonTitled search a widget tree for labels and buttons visible within a root, so
 * assertions read what is on screen. Tests cover installing a package from a chosen folder, pages
 * mode with the launcher sheet, and keeping the scroll position and selected row across a click
 * and a preference change.
 */
#include "settings/ui/WidgetLibraryView.h"

#include "model/PageLayout.h"
#include "settings/GeneralSettingsFixture.h"
#include "settings/LibraryFixture.h"
#include "settings/ui/LauncherSettingsSheet.h"
#include "settings/ui/SettingsView.h"
#include "shell/ui/SettingsWindow.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// An empty objectName means no filter. Empty or hidden labels are skipped, and texts keep
// findChildren order, so one row's labels stay together.
QStringList texts(const QWidget *root, const QString &objectName = QString())
{
    QStringList list;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if ((objectName.isEmpty() || label->objectName() == objectName) && !label->text().isEmpty()
            && label->isVisibleTo(root))
            list << label->text();
    }
    return list;
}

// Returns the first visible button whose text or accessible name equals title, or null if none
// does.
QPushButton *buttonTitled(const QWidget *root, const QString &title)
{
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(root))
            continue;
        if (button->text() == title || button->accessibleName() == title)
            return button;
    }
    return nullptr;
}

// The settings window on the Widgets tab, with fakes for the panel and the
// alert; the General tab's setup comes from its own fixture.
class WidgetLibraryViewTest : public GeneralSettingsFixture {
protected:
    void SetUp() override
    {
        // The packages are written before the base SetUp runs, so they are already on disk when it
        // runs.
        writePackage(resources, QStringLiteral("Widgets/clock.vornwidget"), validManifest());
        writePackage(resources, QStringLiteral("Widgets/shortcuts.vornwidget"),
                     validManifest(QStringLiteral("shortcuts"), QStringLiteral("Launcher")));
        GeneralSettingsFixture::SetUp();
        // The tab is set before the view is built, so the view opens on the Widgets tab.
        store->setSettingsTab(SettingsTab::packages);
        window = std::make_unique<SettingsWindow>();
        view = new SettingsView(setup(), WidgetLibrary::Setup{nullptr, nullptr, &chooser, &alerts});
        window->setContent(view);
        window->show();
        settle();
    }

    void TearDown() override { window.reset(); }

    WidgetLibraryView *library() const { return qobject_cast<WidgetLibraryView *>(view->content()); }
    void shoot(const QString &name) const
    {
        window->grab().save(QDir::current().filePath(QStringLiteral("tavlora-settings-") + name + ".png"));
    }

    FakeFolderChooser chooser;
    FakeAlerts alerts;
    TempDir outside;
    std::unique_ptr<SettingsWindow> window;
    SettingsView *view = nullptr;
};

} // namespace

TEST_F(WidgetLibraryViewTest, InstallsAFolderAndShowsItsDetails)
{
    ASSERT_NE(library(), nullptr);
    // Each row contributes three labels in this order.
    EXPECT_EQ(texts(library()->list()), (QStringList{"C", "Clock", "General", "L", "Launcher", "General"}));
    EXPECT_TRUE(texts(library()->details()).contains("Included with Tavlora"));
    EXPECT_EQ(buttonTitled(library()->details(), "Uninstall"), nullptr);

    QJsonObject manifest = validManifest(QStringLiteral("meter"), QStringLiteral("Audio Meter"));
    manifest.insert("permissions", QJsonArray{"audio"});
    // Each install click takes the next answer: first a path that is not a .vornwidget folder,
    // then a real package.
    chooser.answers = {std::optional<QString>(outside.file("wrong")),
                       writePackage(outside, "meter.vornwidget", manifest)};
    library()->installButton()->click();
    settle();
    EXPECT_EQ(library()->errorLabel()->text(), "Choose a .vornwidget folder");
    EXPECT_FALSE(library()->errorLabel()->isHidden());

    // With the alert answered automatically, the second click installs the package; the alert's
    // message names the requested permission.
    alerts.autoAnswer = 0;
    library()->installButton()->click();
    settle();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.first().message.contains("Requested access: audio."));
    EXPECT_TRUE(library()->errorLabel()->isHidden());
    EXPECT_TRUE(texts(library()->list()).contains("Audio Meter"));
    // The two included packages plus the installed one.
    EXPECT_EQ(library()->model().matches().size(), 3);
    EXPECT_TRUE(texts(library()->list()).contains("Launcher"));

    QPushButton *row = buttonTitled(library()->list(), "Audio Meter");
    ASSERT_NE(row, nullptr);
    row->click();
    settle();
    EXPECT_EQ(texts(library()->details(), "detail-access"), QStringList{"audio"});
    EXPECT_EQ(texts(library()->details(), "detail-source"), QStringList{"Custom widget"});
    ASSERT_NE(buttonTitled(library()->details(), "Show in File Manager"), nullptr);
    buttonTitled(library()->details(), "Show in File Manager")->click();
    // The revealed path is the package folder inside the installed directory.
    EXPECT_EQ(world.workspace.revealed, QStringList{store->widgets().installedDirectory() + "/meter.vornwidget"});
    settle();
    shoot("widgets");

    library()->searchField()->setText("zzz");
    settle();
    // A search with no matches shows the same empty text in both the list and the details.
    EXPECT_EQ(texts(library()->list()), QStringList{"No matching widgets"});
    EXPECT_EQ(texts(library()->details()), QStringList{"No matching widgets"});
    library()->searchField()->clear();
    settle();

    // Uninstall appears only for the custom package; it was absent for the included one above.
    ASSERT_NE(buttonTitled(library()->details(), "Uninstall"), nullptr);
    buttonTitled(library()->details(), "Uninstall")->click();
    settle();
    EXPECT_FALSE(texts(library()->list()).contains("Audio Meter"));
}

TEST_F(WidgetLibraryViewTest, PagesModeConfiguresALauncherAndShowsInLayout)
{
    // Page 2 of the focus board holds a clock and a launcher, so pages mode has a launcher to
    // configure.
    store->updatePreferences([](Preferences &p) {
        p.pageLayouts.insert(rawValue(Board::focus),
                             PageLayout::preset(PageLayout::Preset::two,
                                                {WidgetKind{"clock@a"}, WidgetKind{"shortcuts@example-v2-2-5"}}));
    });
    library()->modeButton(true)->click();
    settle();
    // Pages mode hides the details pane.
    EXPECT_FALSE(library()->details()->isVisible());
    const QStringList shown = texts(library()->list());
    EXPECT_TRUE(shown.contains("Page 2"));
    EXPECT_TRUE(shown.contains("Terminal"));
    EXPECT_TRUE(shown.contains(WidgetLibrary::pagesNote));
    shoot("widgets-pages");

    ASSERT_NE(buttonTitled(library()->list(), "Configure…"), nullptr);
    buttonTitled(library()->list(), "Configure…")->click();
    settle();
    LauncherSettingsSheet *sheet = library()->launcherSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->applicationPicker()->currentText(), "Terminal");
    EXPECT_TRUE(sheet->pathRow()->isHidden());
    sheet->applicationPicker()->setCurrentIndex(sheet->applicationPicker()->findData("custom"));
    // Emitted by hand because setCurrentIndex does not send activated.
    Q_EMIT sheet->applicationPicker()->activated(sheet->applicationPicker()->currentIndex());
    settle();
    EXPECT_FALSE(sheet->pathRow()->isHidden());
    sheet->pathField()->setText("nowhere");
    // setText does not emit textEdited, so the edit signal is sent explicitly.
    Q_EMIT sheet->pathField()->textEdited("nowhere");
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(sheet->errorLabel()->text(), "Choose a valid desktop application (.desktop).");
    sheet->grab().save(QDir::current().filePath("tavlora-settings-launcher-sheet.png"));

    // A readable desktop entry with a Name; passing its path through textEdited clears the error
    // before saving.
    dir.write("apps/shell.desktop", "[Desktop Entry]\nType=Application\nName=Shell\nExec=sh\n");
    Q_EMIT sheet->pathField()->textEdited(dir.file("apps/shell.desktop"));
    EXPECT_TRUE(sheet->errorLabel()->isHidden());
    sheet->saveButton()->click();
    settle();
    // The launcher configuration is stored under the widget instance's id.
    EXPECT_EQ(store->preferences().launchers.value("shortcuts@example-v2-2-5"),
              (LauncherConfiguration{"custom", dir.file("apps/shell.desktop")}));
    // Saving ends configuration, so no launcher is being configured afterwards.
    EXPECT_EQ(library()->model().configuringLauncher(), std::nullopt);
    // Named by its desktop entry, not its file name.
    EXPECT_TRUE(texts(library()->list()).contains("Shell"));

    ASSERT_NE(buttonTitled(library()->list(), "Show in Layout"), nullptr);
    buttonTitled(library()->list(), "Show in Layout")->click();
    settle();
    // Show in Layout switches to the board that holds the launcher and opens the Layouts tab.
    EXPECT_EQ(store->preferences().board, Board::focus);
    EXPECT_EQ(store->settingsTab(), SettingsTab::layouts);
}

TEST_F(WidgetLibraryViewTest, TheInstalledListKeepsItsScrollAndRowAcrossAClickAndAModelChange)
{
    // 15 extra packages plus the 2 from SetUp make 17 rows; names are zero-padded, giving values
    // such as "Extra 07".
    for (int i = 1; i <= 15; ++i)
        writePackage(resources, QStringLiteral("Widgets/extra%1.vornwidget").arg(i),
                     validManifest(QStringLiteral("extra%1").arg(i), QStringLiteral("Extra %1").arg(i, 2, 10, QLatin1Char('0'))));
    store->widgets().reload();
    settle();
    const QList<QPushButton *> rows = library()->list()->findChildren<QPushButton *>(QStringLiteral("libraryRow"));
    ASSERT_EQ(rows.size(), 17);
    auto *area = qobject_cast<QScrollArea *>(library()->list()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Scrolls halfway down so the kept position is neither at the top nor at the bottom.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    QPushButton *clicked = nullptr;
    // Keeps the last row whose centre lies inside the viewport.
    for (QPushButton *row : rows) {
        if (area->viewport()->rect().contains(row->mapTo(area->viewport(), row->rect().center())))
            clicked = row;
    }
    ASSERT_NE(clicked, nullptr);
    const QString name = clicked->accessibleName();
    window->activateWindow();
    clicked->setFocus(Qt::MouseFocusReason);
    clicked->click();
    settle();
    // The same button object is still shown, checked and named after the click, so the click did
    // not replace that row or move the scroll.
    EXPECT_EQ(library()->model().selectedPackage()->manifest.name, name);
    EXPECT_TRUE(clicked->isVisible());
    EXPECT_TRUE(clicked->isChecked());
    EXPECT_EQ(clicked->accessibleName(), name);
    EXPECT_EQ(bar->value(), scrolled);

    // A preference change made elsewhere leaves the selected row and the scroll position as they
    // were.
    store->updatePreferences([](Preferences &p) { p.customAccent = QStringLiteral("#123456"); });
    settle();
    EXPECT_TRUE(clicked->isVisible());
    EXPECT_TRUE(clicked->isChecked());
    EXPECT_EQ(bar->value(), scrolled);
}
