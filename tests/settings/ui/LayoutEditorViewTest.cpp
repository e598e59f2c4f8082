/*
 * Tests the Layouts tab of the settings window. The fixture builds a SettingsWindow whose
 * SettingsView shows the layout editor, puts a TouchSurface over it, and gives the overview page
 * four sections: a clock, notes, an empty section and one holding "gone@1". Each test reaches the
 * LayoutEditorView through view() and its model through model(). It drives them by tile clicks,
 * dropped mime text, slider signals, combo and search changes, and touch-region actions. It then
 * checks the store's layouts, the model's selection and history, and the view's labels and
 * buttons. Every change is followed by settle() before its checks, so the view has caught up with
 * the store.
 */
#include "settings/ui/LayoutEditorView.h"

#include "settings/LauncherSettings.h"
#include "settings/LayoutEditorFixture.h"
#include "settings/ui/LayoutEditorParts.h"
#include "settings/ui/SettingsView.h"
#include "shell/ui/SettingsWindow.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"
#include "touch/GestureMachine.h"
#include "touch/TouchFakes.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/TouchSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The Layouts tab inside the settings window, on a touch surface.
class LayoutEditorViewTest : public LayoutEditorFixture {
protected:
    void SetUp() override
    {
        LayoutEditorFixture::SetUp();
        // Each entry reads id, widget, then x, y, width and height as fractions of the page:
        // section "a" spans x 0 to 0.5 at full height, which the inspector later shows as "50%
        // wide · 100% tall".
        put(Board::overview, makeLayout({{QStringLiteral("a"), QStringLiteral("clock"), 0, 0, 0.5, 1},
                                         {QStringLiteral("b"), QStringLiteral("notes"), 0.5, 0, 0.25, 1},
                                         {QStringLiteral("c"), {}, 0.75, 0, 0.25, 0.5},
                                         {QStringLiteral("d"), QStringLiteral("gone@1"), 0.75, 0.5, 0.25, 0.5}}));
        // view() casts the settings view's content to LayoutEditorView, which holds only while
        // this tab is the one shown.
        store->setSettingsTab(SettingsTab::layouts);
        GeneralSettings::Setup setup;
        setup.store = store.get();
        setup.workspace = &workspace;
        setup.alerts = &alerts;
        window = std::make_unique<SettingsWindow>();
        settings = new SettingsView(setup);
        window->setContent(settings);
        // regions() reads back what this surface publishes to the registry under its id.
        surface = new TouchSurface(window.get(), false, registry, gestures, [] { return QColor(Qt::red); });
        // A wide window, so the map is laid out horizontally; VerticalMapIsTallAndNarrow switches
        // orientation through the store instead.
        window->resize(1200, 760);
        window->show();
        settle();
    }

    // Resets only the window, while the store, registry and fakes it was built over are still
    // alive.
    void TearDown() override { window.reset(); }

    LayoutEditorView *view() const { return qobject_cast<LayoutEditorView *>(settings->content()); }
    LayoutEditor &model() const { return view()->model(); }

    // Publishing first makes the registration match the widgets as they are now, not as they were
    // at the last publish.
    QList<TouchRegion> regions()
    {
        surface->publishRegions();
        return registry.registration(surface->id())->regions;
    }

    // The returned pointer points into m_regions, so it stays valid only until the next call to
    // region() or a new assignment of m_regions; nullptr when no region has that id.
    const TouchRegion *region(const QString &id)
    {
        m_regions = regions();
        for (const TouchRegion &r : m_regions) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }

    // Sends a drag-enter and then a drop at the tile's centre. The tile must mark itself targeted
    // on enter, and it accepts the drop whatever the text holds; DropsOnTilesPlaceAndSwap relies
    // on plain text being accepted without changing anything.
    void drop(SectionTileView *tile, const QString &text)
    {
        QMimeData data;
        data.setText(text);
        const QPoint at = tile->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tile, &enter);
        EXPECT_TRUE(tile->targeted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tile, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        settle();
    }

    // QList::value gives nullptr for an index past the tiles, so a missing tile fails at its use
    // rather than reading out of range.
    SectionTileView *tile(int index) const { return view()->map()->tiles().value(index); }

    FakeWorkspace workspace;
    TouchSurfaceRegistry registry;
    FakeDesktop desktop;
    FakeActions actions;
    GestureMachine gestures{time, time, registry, desktop, actions};
    std::unique_ptr<SettingsWindow> window;
    SettingsView *settings = nullptr;
    TouchSurface *surface = nullptr;
    // Holds the copies that region()'s pointers point into.
    QList<TouchRegion> m_regions;
};

TEST_F(LayoutEditorViewTest, OpensWithTheMapDrawnAndSavesAScreenshot)
{
    ASSERT_NE(view(), nullptr);
    ASSERT_EQ(view()->map()->tiles().size(), 4);
    // Horizontal: the map grows with the column and keeps the panel's shape.
    const QRect first = tile(0)->geometry();
    EXPECT_GT(view()->map()->height(), 100);
    // Section "a" is half of a 1920 × 540 panel, so its tile should be about 960:540 ≈ 1.78. The
    // test adds 8 px to each side before dividing and allows 0.15 either way.
    EXPECT_NEAR(double(first.width() + 8) / double(first.height() + 8), 0.5 * 1920 / 540, 0.15);
    EXPECT_EQ(tile(2)->tile().title, QStringLiteral("Add widget"));
    EXPECT_EQ(tile(2)->accessibleName(), QStringLiteral("Section 3, empty"));
    EXPECT_EQ(tile(3)->accessibleName(), QStringLiteral("Section 4, unavailable widget"));
    // Three sections have a widget, the unavailable "gone@1" among them, and one is empty.
    EXPECT_EQ(view()->captionLabel()->text(), QStringLiteral("3 widgets · 4 sections"));
    EXPECT_FALSE(view()->savedLabel()->isVisible());
    EXPECT_FALSE(view()->undoButton()->isEnabled());
    EXPECT_EQ(view()->pageTabs().size(), 3);
    EXPECT_EQ(view()->libraryCount()->text(), QStringLiteral("5"));
    EXPECT_EQ(view()->libraryRows().size(), 5);

    tile(1)->click();
    settle();
    EXPECT_EQ(model().selected(), QStringLiteral("b"));
    // Saved in the working directory, for viewing by hand; nothing compares it.
    window->grab().save(QDir::current().filePath(QStringLiteral("tavlora-layout-editor.png")));
}

TEST_F(LayoutEditorViewTest, TouchRegionsCarryTheirIDs)
{
    QStringList ids;
    for (const TouchRegion &r : regions())
        ids << r.id;
    for (const QString id : {"reset-page", "layout-page-Overview", "layout-page-Focus", "layout-page-System", "add-page",
                              "layout-section-a", "layout-section-d", "layout-library-clock", "layout-library-notes"})
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();

    // A page's region acts as its tab: running it makes Focus the store's current board.
    region(QStringLiteral("layout-page-Focus"))->action();
    settle();
    EXPECT_EQ(store->preferences().board, Board::focus);

    // At eight pages, adding is refused both on the touch region and on the button.
    setPageCount(8);
    settle();
    ASSERT_NE(region(QStringLiteral("add-page")), nullptr);
    EXPECT_FALSE(region(QStringLiteral("add-page"))->enabled);
    EXPECT_FALSE(view()->addPageButton()->isEnabled());
}

TEST_F(LayoutEditorViewTest, DropsOnTilesPlaceAndSwap)
{
    // A package dropped on the empty third section (c) places a new instance whose id begins
    // "machine@" and selects that section; the change is saved and can be undone.
    drop(tile(2), QStringLiteral("vorn-package:machine"));
    EXPECT_TRUE(widgetsOn(Board::overview)[2].startsWith(QStringLiteral("machine@")));
    EXPECT_EQ(model().selected(), QStringLiteral("c"));
    EXPECT_TRUE(view()->savedLabel()->isVisible());
    EXPECT_TRUE(view()->undoButton()->isEnabled());

    // A widget already on the page dropped on another section swaps the two: "a" gets notes and
    // "b" gets clock.
    drop(tile(0), QStringLiteral("vorn-widget:notes"));
    EXPECT_EQ(widgetsOn(Board::overview)[0], QStringLiteral("notes"));
    EXPECT_EQ(widgetsOn(Board::overview)[1], QStringLiteral("clock"));

    drop(tile(1), QStringLiteral("a word from elsewhere"));
    // Text that is neither a package nor a widget adds no entry, so there are still two.
    EXPECT_EQ(model().history().size(), 2);

    view()->undoButton()->click();
    view()->undoButton()->click();
    settle();
    // Two undos restore the page exactly as SetUp put it.
    EXPECT_EQ(widgetsOn(Board::overview), (QStringList{"clock", "notes", "", "gone@1"}));
}

TEST_F(LayoutEditorViewTest, InspectorFollowsTheSelection)
{
    auto labels = [&] {
        QStringList texts;
        for (QLabel *label : view()->inspector()->findChildren<QLabel *>()) {
            if (label->isVisible())
                texts << label->text();
        }
        return texts;
    };
    // With nothing selected, only the placeholder text is among the inspector's visible labels.
    EXPECT_TRUE(labels().contains(LayoutEditor::emptyInspectorText));

    model().select(QStringLiteral("a"));
    settle();
    const QStringList shown = labels();
    EXPECT_TRUE(shown.contains(QStringLiteral("Clock")));
    EXPECT_TRUE(shown.contains(QStringLiteral("50% wide · 100% tall")));
    // Section "a" already spans the full height, so it offers only a width slider.
    EXPECT_TRUE(shown.contains(QStringLiteral("Stack two sections to adjust height")));
    ASSERT_EQ(view()->sliders().size(), 1);
    EXPECT_EQ(view()->sliders()[0]->accessibleName(), QStringLiteral("Section width"));
    ASSERT_EQ(view()->arrangementButtons().size(), 3);
    EXPECT_EQ(view()->arrangementButtons()[0]->accessibleName(), QStringLiteral("Side by side"));

    // A drag keeps its slider while the store follows the knob.
    QSlider *slider = view()->sliders()[0];
    // Emitting sliderPressed marks a drag. During it the store follows each value, yet the view
    // must keep the same slider object rather than build a new one.
    Q_EMIT slider->sliderPressed();
    slider->setValue(slider->value() / 2);
    settle();
    EXPECT_EQ(view()->sliders().value(0), slider);
    EXPECT_LT(store->layout(Board::overview).sections[0].width, 0.5);
    // Releasing ends the drag and records it as one history entry, however many values it passed
    // through.
    Q_EMIT slider->sliderReleased();
    settle();
    EXPECT_EQ(model().history().size(), 1);
    EXPECT_TRUE(view()->savedLabel()->isVisible());

    ASSERT_NE(region(QStringLiteral("section-Width-more")), nullptr);
    // The touch region that widens the section is a separate step and adds a second entry.
    region(QStringLiteral("section-Width-more"))->action();
    settle();
    EXPECT_EQ(model().history().size(), 2);
}

TEST_F(LayoutEditorViewTest, PresetsAndLibraryReflectThePage)
{
    QStringList disabled;
    for (PresetButtonView *button : view()->presetButtons()) {
        if (!button->isEnabled())
            disabled << button->text();
    }
    EXPECT_EQ(disabled, (QStringList{"One", "Two"}));

    view()->searchField()->setText(QStringLiteral("lind"));
    settle();
    ASSERT_EQ(view()->libraryRows().size(), 1);
    // The count line stays at all five packages while the search shows only one row.
    EXPECT_EQ(view()->libraryRows()[0]->detail(), QStringLiteral("1 on this view · add another"));
    EXPECT_EQ(view()->libraryCount()->text(), QStringLiteral("5"));

    view()->searchField()->setText(QStringLiteral("nothing like it"));
    settle();
    EXPECT_TRUE(view()->libraryRows().isEmpty());
    EXPECT_TRUE(view()->emptyLibraryLabel()->isVisible());

    view()->searchField()->clear();
    // Item 0 is the unfiltered choice, so a category found by its data has an index of 1 or more.
    const int monitoring = view()->categoryMenu()->findData(QStringLiteral("Monitoring"));
    ASSERT_GE(monitoring, 0);
    EXPECT_EQ(view()->categoryMenu()->itemText(0), QStringLiteral("All categories"));
    view()->categoryMenu()->setCurrentIndex(monitoring);
    settle();
    ASSERT_EQ(view()->libraryRows().size(), 1);
    view()->libraryRows()[0]->click();
    settle();
    // Clicking a library row fills the page's empty section and selects it, as a drop does.
    EXPECT_TRUE(widgetsOn(Board::overview)[2].startsWith(QStringLiteral("machine@")));
    EXPECT_EQ(model().selected(), QStringLiteral("c"));
}

TEST_F(LayoutEditorViewTest, VerticalMapIsTallAndNarrow)
{
    store->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    settle();
    // In vertical orientation the map has a fixed height rather than growing with the column.
    EXPECT_EQ(view()->map()->height(), PageMapView::verticalHeight);
    const QRect first = tile(0)->geometry();
    EXPECT_GT(first.height(), first.width());
    window->grab().save(QDir::current().filePath(QStringLiteral("tavlora-layout-editor-vertical.png")));
}

} // namespace

TEST_F(LayoutEditorViewTest, ConfigureOpensTheLauncherSheetForTheSelectedLauncher)
{
    // Replaces the page with a launcher beside notes, so the inspector offers Configure for
    // section "a".
    put(Board::overview, makeLayout({{QStringLiteral("a"), QStringLiteral("shortcuts@desk"), 0, 0, 0.5, 1},
                                     {QStringLiteral("b"), QStringLiteral("notes"), 0.5, 0, 0.5, 1}}));
    settle();
    model().select(QStringLiteral("a"));
    settle();
    QPushButton *configure = nullptr;
    for (QPushButton *button : view()->inspector()->findChildren<QPushButton *>()) {
        if (button->text() == LayoutEditor::configureTitle)
            configure = button;
    }
    ASSERT_NE(configure, nullptr);
    configure->click();
    settle();
    LauncherSettingsSheet *sheet = view()->launcherSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(model().configuringLauncher(), WidgetKind{QStringLiteral("shortcuts@desk")});
    // The map names the launcher by what it opens.
    EXPECT_EQ(tile(0)->tile().title, QStringLiteral("Files"));

    // A custom application: the empty path field has its frame before it
    // is focused, and the browse button is the folder the help names.
    sheet->model().setApplication(LauncherConfiguration::custom);
    settle();
    ASSERT_TRUE(sheet->pathField()->isVisible());
    EXPECT_FALSE(sheet->pathField()->hasFocus());
    EXPECT_FALSE(sheet->browseButton()->icon().isNull());
    EXPECT_EQ(sheet->browseButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    const QImage shot = sheet->grab().toImage();
    // The field's geometry is relative to its own parent, so it is mapped into the sheet's
    // coordinates to match the grabbed image.
    const QRect field = sheet->pathField()->geometry().translated(sheet->pathField()->parentWidget()->mapTo(sheet, QPoint()));
    const QColor edge = shot.pixelColor(field.left(), field.center().y());
    const QColor outside = shot.pixelColor(field.left() - 3, field.center().y());
    // Compares the pixel on the field's left edge with one 3 px outside it; a ratio under 1.3
    // would mean the empty, unfocused field shows no visible frame.
    EXPECT_GE(contrastRatio(edge, outside), 1.3) << edge.name().toStdString() << " on " << outside.name().toStdString();
    // The help under the field names what the check takes, as its refusal
    // does: a desktop entry, not any program.
    QStringList shown;
    for (const QLabel *label : sheet->findChildren<QLabel *>()) {
        if (label->isVisible())
            shown << label->text();
    }
    EXPECT_TRUE(shown.contains(LauncherSettings::pathHelp)) << shown.join(" | ").toStdString();
    for (const QString &text : {LauncherSettings::pathHelp, LauncherConfiguration::invalidApplication})
        EXPECT_TRUE(text.contains(QStringLiteral("desktop")) && text.contains(QStringLiteral("(.desktop)"))) << text.toStdString();

    // Dismissing the sheet clears the launcher being configured, and the view no longer holds a
    // sheet.
    sheet->reject();
    settle();
    EXPECT_EQ(model().configuringLauncher(), std::nullopt);
    EXPECT_EQ(view()->launcherSheet(), nullptr);
}

TEST_F(LayoutEditorViewTest, TheLibraryKeepsItsScrollAndRowsAcrossAClickAndAModelChange)
{
    // Fifteen more packages on top of the five already there make the 20 rows checked below; names
    // are zero-padded, as in "Extra 01".
    for (int i = 1; i <= 15; ++i)
        addPackage(QStringLiteral("extra%1").arg(i), QStringLiteral("Extra %1").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("Tavlora"), QStringLiteral("general"));
    store->widgets().reload();
    settle();
    ASSERT_EQ(view()->libraryRows().size(), 20);
    // The rows sit three parents below the scroll area: inside its content widget, whose parent is
    // the area's viewport.
    auto *area = qobject_cast<QScrollArea *>(view()->libraryRows()[0]->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    // The row in the middle of what shows.
    LibraryRowView *clicked = nullptr;
    // The loop keeps the last row whose centre lies within the viewport.
    for (LibraryRowView *row : view()->libraryRows()) {
        const QPoint middle = row->mapTo(area->viewport(), row->rect().center());
        if (area->viewport()->rect().contains(middle))
            clicked = row;
    }
    ASSERT_NE(clicked, nullptr);
    const QString id = clicked->packageID();
    // The window is active and the row focused, as after a real mouse click, so the check covers a
    // focused row through the rebuild that the click causes.
    window->activateWindow();
    clicked->setFocus(Qt::MouseFocusReason);
    clicked->click();   // fills the empty section: a model change
    settle();
    EXPECT_EQ(clicked->detail(), QStringLiteral("1 on this view · add another"));
    EXPECT_TRUE(view()->libraryRows().contains(clicked));
    EXPECT_TRUE(clicked->isVisible());
    // The library neither rebuilds this row nor moves its scroll after the model change.
    EXPECT_EQ(bar->value(), scrolled);

    // A change made elsewhere (the accent) moves nothing either.
    store->updatePreferences([](Preferences &p) { p.customAccent = QStringLiteral("#123456"); });
    settle();
    EXPECT_TRUE(view()->libraryRows().contains(clicked));
    EXPECT_EQ(clicked->packageID(), id);
    EXPECT_EQ(bar->value(), scrolled);
}
