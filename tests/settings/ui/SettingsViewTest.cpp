/*
 * Tests the settings view as the application builds it: a SettingsWindow holds a SettingsView over
 * the fixture's setup, with a TouchSurface attached, and is shown and settled before each test.
 * Tests drive the view in three ways: through the store (setSettingsTab, updatePreferences),
 * through its widgets directly, and through touch regions that the surface publishes into the
 * registry and whose actions are then run. They check that the sidebar, the shown tab and the
 * controls follow the store. Each tab is saved as a PNG screenshot in the current directory. The
 * last test checks SettingsSection and SettingsAccentPicker on their own, without the fixture.
 */
#include "settings/ui/SettingsView.h"

#include "settings/GeneralSettingsFixture.h"
#include "settings/LayoutEditor.h"
#include "settings/ui/GeneralSettingsView.h"
#include "settings/ui/LayoutEditorView.h"
#include "settings/ui/SettingsControls.h"
#include "shell/ui/SettingsWindow.h"
#include "support/WaitUntil.h"
#include "touch/GestureMachine.h"
#include "touch/TouchFakes.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/TouchSurface.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The settings window as the application makes it, on a touch surface.
class SettingsViewTest : public GeneralSettingsFixture {
protected:
    // The base SetUp runs first because setup() and store, used by the view, come from it.
    void SetUp() override
    {
        GeneralSettingsFixture::SetUp();
        window = std::make_unique<SettingsWindow>();
        // view and surface are held as raw pointers and never deleted here; only window is
        // released in TearDown.
        view = new SettingsView(setup());
        window->setContent(view);
        // The surface is bound to this window, the registry and the gesture machine; its colour
        // callback always returns red.
        surface = new TouchSurface(window.get(), false, registry, gestures, [] { return QColor(Qt::red); });
        window->show();
        settle();
    }

    // Resets the window in TearDown, while the registry, gesture machine and base fixture are all
    // still alive.
    void TearDown() override { window.reset(); }

    // Returns null whenever the shown content is not the General tab, so tests use it to tell
    // which tab is built.
    GeneralSettingsView *general() const { return qobject_cast<GeneralSettingsView *>(view->content()); }

    // Publishes first so the registry holds the regions for the current content, then returns
    // their ids in registration order.
    QStringList regionIDs()
    {
        surface->publishRegions();
        QStringList ids;
        const auto registration = registry.registration(surface->id());
        for (const TouchRegion &region : registration->regions)
            ids << region.id;
        return ids;
    }

    // A failed ASSERT here ends only this helper, not the calling test. The region must be present
    // and enabled; its action runs and events settle before the caller checks the result.
    void runRegion(const QString &id)
    {
        surface->publishRegions();
        const auto regions = registry.registration(surface->id())->regions;
        const TouchRegion *region = regionWithID(regions, id);
        ASSERT_NE(region, nullptr) << id.toStdString();
        EXPECT_TRUE(region->enabled);
        region->action();
        settle(10);
    }

    TouchSurfaceRegistry registry;
    FakeDesktop desktop;
    FakeActions actions;
    // Declared after registry, desktop and actions, so those members are already constructed when
    // the machine receives them.
    GestureMachine gestures{time, time, registry, desktop, actions};
    std::unique_ptr<SettingsWindow> window;
    SettingsView *view = nullptr;
    TouchSurface *surface = nullptr;
};

TEST_F(SettingsViewTest, SidebarFollowsTheStoreAndEachTabIsBuiltFresh)
{
    // The footer joins the product name with the build's version macro and must not be read as
    // rich text.
    EXPECT_EQ(view->footer()->text(), QStringLiteral("Tavlora ") + QStringLiteral(TAVLORA_VERSION));
    EXPECT_EQ(view->footer()->textFormat(), Qt::PlainText);
    QStringList rows;
    for (int i = 0; i < view->sidebar()->count(); ++i)
        rows << view->sidebar()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"General", "Layouts", "Widgets"}));
    // Each row has its icon, with or without an icon theme on the desktop.
    for (int i = 0; i < view->sidebar()->count(); ++i) {
        // A 16 by 16 pixmap has 256 pixels; more than 10 with alpha above 128 means the icon is
        // not blank.
        const QImage icon = view->sidebar()->item(i)->icon().pixmap(16, 16).toImage();
        ASSERT_FALSE(icon.isNull()) << i;
        int inked = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x)
                inked += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(inked, 10) << i;
    }

    // previous is a QPointer, which becomes null once its widget is destroyed, so isNull shows
    // that switching tabs deleted the earlier view.
    for (const SettingsTab tab : allSettingsTabs()) {
        QPointer<QWidget> previous = view->content();
        store->setSettingsTab(tab);
        settle();
        EXPECT_EQ(view->shownTab(), tab);
        EXPECT_EQ(view->sidebar()->currentRow(), allSettingsTabs().indexOf(tab));
        // general() is non-null exactly when the general tab is shown.
        EXPECT_EQ(general() != nullptr, tab == SettingsTab::general);
        if (tab != SettingsTab::general) {
            EXPECT_TRUE(previous.isNull());   // the previous tab's view is gone
        }
        // Saves one screenshot per tab, named from the tab's raw value in lower case.
        window->grab().save(QDir::current().filePath(QStringLiteral("tavlora-settings-") + rawValue(tab).toLower()
                                                     + QStringLiteral(".png")));
    }

    // Choosing a row sets the store's tab.
    view->sidebar()->setCurrentRow(1);
    // Row 1 is the second entry, Layouts, so selecting it in the sidebar writes back to the store.
    EXPECT_EQ(store->settingsTab(), SettingsTab::layouts);
    EXPECT_EQ(view->shownTab(), SettingsTab::layouts);

    // Never smaller than 1080 by 630; the sidebar keeps its width.
    window->resize(800, 400);
    window->resize(1400, 900);
    settle();
    EXPECT_EQ(window->minimumSize(), QSize(1080, 630));
    EXPECT_EQ(view->sidebar()->parentWidget()->width(), 175);
    // 1400 minus the 175-pixel sidebar leaves 1225; the content gets 1224, one pixel less.
    EXPECT_EQ(view->content()->width(), 1400 - 175 - 1);
}

TEST_F(SettingsViewTest, LayoutCommitsReachTheWindowForTheDashboard)
{
    QList<Board> committed;
    QObject::connect(view, &SettingsView::layoutCommitted, view, [&](Board board) { committed << board; });
    store->setSettingsTab(SettingsTab::layouts);
    settle();
    auto *editor = qobject_cast<LayoutEditorView *>(view->content());
    ASSERT_NE(editor, nullptr);
    const Board board = store->preferences().board;
    const PageLayout before = store->layout(board);
    // One width per widget, with the first doubled; widths[0] needs the layout to have at least
    // one widget.
    QList<double> widths(before.widgets().size(), 1.0);
    widths[0] = 2;
    ASSERT_TRUE(editor->model().change(PageLayout::row(before.widgets(), widths)));
    // A single change made through the editor's model emits layoutCommitted exactly once, for the
    // board in preferences.
    EXPECT_EQ(committed, QList<Board>{board});
}

TEST_F(SettingsViewTest, GeneralTabTouchRegionsPerformTheControlsActions)
{
    ASSERT_NE(general(), nullptr);
    // The regions must appear in this order for the General tab before any device access is
    // refused.
    EXPECT_EQ(regionIDs(), (QStringList{"clock-seconds", "direct-touch-toggle", "retry-touch", "move-display",
                                        "automatic-updates", "check-updates"}));

    // Each region's result is checked in both the store and the matching switch, so the control
    // follows the store.
    runRegion(QStringLiteral("clock-seconds"));
    EXPECT_TRUE(store->preferences().showSeconds);
    EXPECT_TRUE(general()->secondsSwitch()->isChecked());

    runRegion(QStringLiteral("automatic-updates"));
    EXPECT_FALSE(updateDefaults.automaticallyCheck());
    EXPECT_FALSE(general()->automaticUpdatesSwitch()->isChecked());

    runRegion(QStringLiteral("move-display"));
    // calls comes from the fixture; moving the display records a single "move".
    EXPECT_EQ(calls, QStringList{"move"});

    runRegion(QStringLiteral("check-updates"));
    // Checking for updates sends exactly one network request.
    EXPECT_EQ(network.requests.size(), 1);

    // Refused access shows the help with its two buttons and their regions.
    EXPECT_FALSE(general()->deviceAccessHelp()->isVisible());
    // The first toggle turns direct touch off; the second turns it back on and tries to open the
    // device, which is refused.
    refuseDeviceAccess();
    runRegion(QStringLiteral("direct-touch-toggle"));   // off: standard mouse mode
    EXPECT_FALSE(store->preferences().directTouch);
    EXPECT_EQ(general()->touchStatusLabel()->text(), QStringLiteral("Standard mouse mode"));
    runRegion(QStringLiteral("direct-touch-toggle"));   // on: the open is refused
    EXPECT_TRUE(touch->inputMonitoringDenied());
    EXPECT_TRUE(general()->deviceAccessHelp()->isVisible());
    EXPECT_EQ(general()->touchStatusLabel()->text(), touch->status());
    EXPECT_EQ(general()->touchStatusLabel()->textFormat(), Qt::PlainText);
    // The help's regions exist only once the help is shown; runRegion below fails if
    // touch-reveal-app is not among them.
    const QStringList withHelp = regionIDs();
    EXPECT_TRUE(withHelp.contains(QStringLiteral("touch-input-settings")));
    runRegion(QStringLiteral("touch-reveal-app"));
    EXPECT_EQ(workspace.revealed, QStringList{"/opt/tavlora/bin/tavlora"});
    window->grab().save(QDir::current().filePath(QStringLiteral("tavlora-settings-general-access.png")));
    // The steps label is found by its object name.
    auto *steps = general()->findChild<QLabel *>(QStringLiteral("deviceAccessSteps"));
    ASSERT_NE(steps, nullptr);
    EXPECT_TRUE(steps->text().startsWith(QStringLiteral("sudo install -m 0644 ")));
}

TEST_F(SettingsViewTest, GeneralControlsChangeWhatTheyShow)
{
    // With two screens the picker lists three entries: Automatic first, then each screen; index 2
    // is the screen with id 12.
    screens = {{77, true, QStringLiteral("XENEON EDGE"), {}, {}}, {12, false, QStringLiteral("DELL U2720Q"), {}, {}}};
    // Built again so the picker lists these screens.
    store->setSettingsTab(SettingsTab::layouts);
    store->setSettingsTab(SettingsTab::general);
    GeneralSettingsView *tab = general();
    ASSERT_NE(tab, nullptr);

    QComboBox *display = tab->displayPicker();
    ASSERT_EQ(display->count(), 3);
    EXPECT_EQ(display->itemText(0), QStringLiteral("Automatic · XENEON EDGE"));
    EXPECT_EQ(display->currentIndex(), 0);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it by hand.
    display->setCurrentIndex(2);
    Q_EMIT display->activated(2);
    EXPECT_EQ(store->preferences().displayID, 12u);
    EXPECT_EQ(calls, QStringList{"move"});

    tab->orientationButton(LayoutOrientation::vertical)->click();
    EXPECT_EQ(store->preferences().orientation, LayoutOrientation::vertical);
    EXPECT_TRUE(tab->orientationButton(LayoutOrientation::vertical)->isChecked());

    // One press of the up button takes the duration from 25 to 30 minutes.
    EXPECT_EQ(tab->focusLabel()->text(), QStringLiteral("25 minutes"));
    tab->focusUp()->click();
    EXPECT_EQ(tab->focusLabel()->text(), QStringLiteral("30 minutes"));
    store->toggleFocus();
    // Once focus is toggled on, the duration can no longer be raised.
    EXPECT_FALSE(tab->focusUp()->isEnabled());

    tab->secondaryPicker()->setSelection(QColor(QStringLiteral("#112233")));
    EXPECT_EQ(store->preferences().customAccent, QStringLiteral("#112233"));
    // A change made elsewhere does not move the well.
    store->updatePreferences([](Preferences &p) { p.customAccent = QStringLiteral("#445566"); });
    EXPECT_EQ(tab->secondaryPicker()->selection(), QColor(QStringLiteral("#112233")));

    tab->secondsSwitch()->click();
    EXPECT_TRUE(store->preferences().showSeconds);

    // Settings are marked open so the preview button's closing of them can be seen.
    store->setSettingsOpen(true);
    tab->button(QStringLiteral("Show Window Preview"))->click();
    EXPECT_FALSE(store->settingsOpen());
    EXPECT_EQ(calls.last(), QStringLiteral("preview"));
}

TEST_F(SettingsViewTest, TheWheelOverTheDisplayPickerChangesNothingUntilItIsChosenFrom)
{
    screens = {{77, true, QStringLiteral("XENEON EDGE"), {}, {}}, {12, false, QStringLiteral("DELL U2720Q"), {}, {}}};
    store->setSettingsTab(SettingsTab::layouts);
    store->setSettingsTab(SettingsTab::general);
    QComboBox *display = general()->displayPicker();
    ASSERT_EQ(display->count(), 3);
    // Sends one wheel notch downward (angle delta -120) at the picker's centre, delivered
    // synchronously.
    const auto wheelDown = [display] {
        const QPointF at = QRectF(display->rect()).center();
        QWheelEvent wheel(at, display->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(display, &wheel);
    };

    // Passing over it, and focused without being opened: nothing changes.
    wheelDown();
    window->activateWindow();
    display->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return display->hasFocus(); }));
    wheelDown();
    // Neither the pass over the picker nor the wheel with tab focus moved the index, set a display
    // or recorded a call.
    EXPECT_EQ(display->currentIndex(), 0);
    EXPECT_FALSE(store->preferences().displayID.has_value());
    EXPECT_TRUE(calls.isEmpty());

    // Opened: the wheel chooses as the menu would.
    display->showPopup();
    display->hidePopup();
    window->activateWindow();
    display->setFocus(Qt::PopupFocusReason);
    // Waits until the picker has focus and its popup list is hidden, so the wheel goes to the
    // closed picker.
    ASSERT_TRUE(waitUntil([&] { return display->hasFocus() && !display->view()->isVisible(); }));
    wheelDown();
    // One notch down moves the index from 0 to 1.
    EXPECT_EQ(display->currentIndex(), 1);
}

TEST(SettingsSectionTest, UntitledSectionShowsOnlyItsCard)
{
    SettingsSection titled(QStringLiteral("Focus"));
    ASSERT_NE(titled.titleLabel(), nullptr);
    EXPECT_EQ(titled.titleLabel()->text(), QStringLiteral("Focus"));
    SettingsSection untitled{QString()};
    // An untitled section has no title label, and its layout holds a single item.
    EXPECT_EQ(untitled.titleLabel(), nullptr);
    EXPECT_EQ(untitled.layout()->count(), 1);

    int calls = 0;
    SettingsAccentPicker picker(QStringLiteral("Primary · text"), [&](const QColor &) { ++calls; }, QColor(Qt::red));
    picker.show();
    EXPECT_EQ(calls, 0);   // showing it reports nothing
    picker.setSelection(QColor(Qt::blue));
    // Setting the same colour twice reports once, so a repeated selection does not call back
    // again.
    picker.setSelection(QColor(Qt::blue));
    EXPECT_EQ(calls, 1);
}

} // namespace
