/*
 * Tests TouchSurfaceRegistry. It checks which registered surface lies under a global point, given
 * the windows front to back, and that point in the surface view's coordinates. It also checks how
 * registrations and their regions are stored, updated and removed. The fixture registers a
 * dashboard and a settings surface with settings in front. Each test alters window flags, views or
 * regions and asks again. The last tests check TouchRegion equality and the region id and drag
 * label helpers.
 */
#include "touch/TouchSurfaceRegistry.h"

#include "TouchFakes.h"

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

constexpr WindowId dashboardWindow = 1;
constexpr WindowId settingsWindow = 2;
constexpr WindowId sheetWindow = 3;
constexpr WindowId alertWindow = 4;

// The dashboard full screen on a 2560 × 720 display, the settings window in
// front of it with a 30 pt title bar.
class SurfaceLookup : public ::testing::Test {
protected:
    // The settings view starts 30 pt below its window's top at y 100, leaving the title bar
    // outside the view.
    SurfaceLookup()
    {
        dashboardView = std::make_shared<FakeSurfaceView>(dashboardWindow, QPointF(0, 0));
        settingsView = std::make_shared<FakeSurfaceView>(settingsWindow, QPointF(1000, 130));
        registry.attachSurface(dashboardID, dashboardView, true);
        registry.attachSurface(settingsID, settingsView, false);
        // Front to back, so settings comes first.
        windows = {settings, dashboard};
    }

    std::optional<QUuid> idAt(QPointF p) const
    {
        const auto hit = registry.surfaceAt(p, windows);
        return hit ? std::optional<QUuid>(hit->id) : std::nullopt;
    }

    TouchSurfaceRegistry registry;
    QUuid dashboardID = QUuid::createUuid();
    QUuid settingsID = QUuid::createUuid();
    std::shared_ptr<FakeSurfaceView> dashboardView;
    std::shared_ptr<FakeSurfaceView> settingsView;
    WindowInfo dashboard{dashboardWindow, QRectF(0, 0, 2560, 720), true, false, {}};
    WindowInfo settings{settingsWindow, QRectF(1000, 100, 1080, 600), true, false, {}};
    QList<WindowInfo> windows;
};

} // namespace

TEST_F(SurfaceLookup, FrontWindowWinsAndOthersFallThrough)
{
    const auto hit = registry.surfaceAt({1100, 200}, windows);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, settingsID);
    EXPECT_FALSE(hit->registration.isDashboard);
    // (1100, 200) minus the view origin (1000, 130).
    EXPECT_EQ(hit->point, QPointF(100, 70));
    // The title bar lies above the surface view: negative y.
    EXPECT_EQ(registry.surfaceAt({1100, 110}, windows)->point, QPointF(100, -20));

    EXPECT_EQ(idAt({500, 200}), dashboardID);
    // Outside every window there is no surface.
    EXPECT_EQ(idAt({3000, 200}), std::nullopt);
}

TEST_F(SurfaceLookup, SkipsHiddenWindowsAndDeadOrDetachedViews)
{
    windows[0].shown = false;
    EXPECT_EQ(idAt({1100, 200}), dashboardID);
    windows[0].shown = true;

    settingsView->isAlive = false;
    EXPECT_EQ(idAt({1100, 200}), dashboardID);   // a window without a surface is transparent
    settingsView->isAlive = true;

    // A view that no longer has a window is skipped, just like a dead one.
    settingsView->m_window.reset();
    EXPECT_EQ(idAt({1100, 200}), dashboardID);
}

TEST_F(SurfaceLookup, AVisibleSheetDecidesAlone)
{
    auto sheetView = std::make_shared<FakeSurfaceView>(sheetWindow, QPointF(1200, 150));
    const QUuid sheetID = QUuid::createUuid();
    // A sheet on the settings window. While it is shown, only the sheet is consulted.
    windows[0].sheet = SheetInfo{sheetWindow, QRectF(1200, 150, 400, 300)};

    // Outside the sheet nothing is found, not even the dashboard behind.
    EXPECT_EQ(idAt({500, 200}), std::nullopt);
    // Inside, only a surface in the sheet counts.
    EXPECT_EQ(idAt({1300, 200}), std::nullopt);
    registry.attachSurface(sheetID, sheetView, false);
    const auto hit = registry.surfaceAt({1300, 200}, windows);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, sheetID);
    // (1300, 200) minus the sheet view's origin (1200, 150).
    EXPECT_EQ(hit->point, QPointF(100, 50));
}

TEST_F(SurfaceLookup, AModalWindowWithoutSurfaceSwallowsTheTouch)
{
    const WindowInfo alert{alertWindow, QRectF(400, 200, 300, 200), true, true, {}};
    windows.prepend(alert);
    // The alert lies in front and covers (500, 300). Being modal and without a surface, it hides
    // the dashboard behind it.
    EXPECT_EQ(idAt({500, 300}), std::nullopt);
    // A panel that is not modal is transparent.
    windows[0].modal = false;
    EXPECT_EQ(idAt({500, 300}), dashboardID);
}

TEST_F(SurfaceLookup, RegionsMayArriveBeforeTheView)
{
    const QUuid id = QUuid::createUuid();
    registry.updateRegions({TouchRegion{"add-page", QRectF(0, 0, 10, 10), true, {}, {}}}, id);
    auto view = std::make_shared<FakeSurfaceView>(WindowId(9), QPointF(0, 0));
    windows.prepend(WindowInfo{9, QRectF(3000, 0, 100, 100), true, false, {}});
    EXPECT_EQ(idAt({3010, 10}), std::nullopt);   // no view yet

    // Attaching the view later keeps the regions that arrived first.
    registry.attachSurface(id, view, false);
    const auto reg = registry.registration(id);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->regions.size(), 1);
    EXPECT_EQ(reg->view, view);
    EXPECT_EQ(idAt({3010, 10}), id);
}

TEST_F(SurfaceLookup, KeepsTheNewestActionsEvenWhenOnlyActionsChanged)
{
    int fired = 0;
    const TouchRegion first{"check-updates", QRectF(0, 0, 10, 10), true, {}, [&] { fired = 1; }};
    TouchRegion second = first;
    second.action = [&] { fired = 2; };

    // updateRegions returns whether the regions changed under TouchRegion equality, which ignores
    // actions. The stored actions are replaced either way.
    EXPECT_TRUE(registry.updateRegions({first}, settingsID));
    EXPECT_FALSE(registry.updateRegions({second}, settingsID));   // same geometry…
    registry.registration(settingsID)->regions.first().action();
    EXPECT_EQ(fired, 2);                                           // …but the newest action

    second.enabled = false;
    // A changed enabled flag counts as a change.
    EXPECT_TRUE(registry.updateRegions({second}, settingsID));
}

TEST_F(SurfaceLookup, RemovingASurfaceForgetsItAndSaysSo)
{
    QList<QUuid> removed;
    QObject::connect(&registry, &TouchSurfaceRegistry::surfaceRemoved, [&](const QUuid &id) { removed << id; });
    // Only a known id emits surfaceRemoved.
    registry.removeSurface(settingsID);
    registry.removeSurface(QUuid::createUuid());   // unknown: nothing
    EXPECT_EQ(removed, QList<QUuid>{settingsID});
    EXPECT_FALSE(registry.registration(settingsID));
    EXPECT_EQ(idAt({1100, 200}), dashboardID);
}

TEST(TouchRegion, EqualityIgnoresTheAction)
{
    const TouchRegion a{"widget-clock", QRectF(1, 2, 3, 4), true, WidgetKind{"clock"}, [] {}};
    TouchRegion b = a;
    b.action = {};
    // Frames compare exactly, so a width off by 1e-7 differs. dragItem also counts, including
    // whether it is present at all.
    EXPECT_EQ(a, b);
    b.dragItem = WidgetKind{"clock@X"};
    EXPECT_NE(a, b);
    b = a;
    b.frame.setWidth(3.0000001);
    EXPECT_NE(a, b);
    b = a;
    b.dragItem.reset();
    EXPECT_NE(a, b);
}

TEST(TouchRegion, DragLabelStaysBelowTheTopEdge)
{
    // x lies 20 right of the point in both cases. Near the top the label's y is held at 4; further
    // down it sits above the point.
    EXPECT_EQ(dragLabelOrigin({100, 30}), QPointF(120, 4));
    EXPECT_EQ(dragLabelOrigin({100, 300}), QPointF(120, 245));
    EXPECT_EQ(webControlRegionID("spotify@A", "play"), "web-spotify@A-play");
    EXPECT_EQ(widgetRegionID(WidgetKind{"clock"}), "widget-clock");
}
