/*
 * Checks how DashboardPlacement chooses between full screen on a target display and a centred
 * window preview. It covers the free geometry functions directly and the placement itself through
 * a scripted host. FakeHost stands in for the window system: it appends each requested effect to
 * log as a tagged string. Its finishEnter and finishExit play back the asynchronous outcome of a
 * full-screen request by updating state before calling the placement's callbacks. ManualTime lets
 * tests move the clock by hand, so the transition timeout can be triggered or avoided exactly.
 */
#include "app/DashboardPlacement.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::ManualTime;

namespace {

// Dashboard canvas sizes in points; the vertical one swaps the sides, which changes which bound
// limits the preview scale.
const QSizeF horizontalCanvas(1920, 540);
const QSizeF verticalCanvas(540, 1920);

// An ordinary display (ID 101) whose visible frame starts 38 points down and is 944 high, so
// preview geometry comes from that frame rather than the full 982-high frame.
PlacementScreen laptop()
{
    return {101, false, "Built-in Display", QRectF(0, 0, 1512, 982), QRectF(0, 38, 1512, 944)};
}

// The touch display (ID 202) to the right of the laptop; its frame and visible frame are equal.
PlacementScreen edge()
{
    return {202, true, "XENEON EDGE", QRectF(1512, 0, 2560, 720), QRectF(1512, 0, 2560, 720)};
}

// A second touch display (ID 203) further right, used to show that a chosen display beats the
// first touch display and that moving between them exits before entering.
PlacementScreen secondEdge()
{
    return {203, true, "XENEON EDGE (2)", QRectF(4072, 0, 2560, 720), QRectF(4072, 0, 2560, 720)};
}

// Records every effect in order and lets a test play the window system.
class FakeHost final : public PlacementHost {
public:
    // What world() returns; tests edit it directly to simulate plugging, unplugging or choosing
    // displays, and the window's current screen.
    PlacementWorld state;
    // Only previews, on-target shows, enter, exit, startTouch and toasts are logged; minimum size,
    // display name and stopTouch are kept in fields instead.
    QStringList log;
    QRectF lastPreviewRect;
    QSizeF lastMinimum;
    QString displayName;
    // Set by startTouch and cleared by stopTouch; some tests preset it to true to prove the
    // placement stops touch.
    bool touchRunning = false;

    PlacementWorld world() const override { return state; }
    void setMinimumContentSize(const QSizeF &size) override { lastMinimum = size; }
    void showAsPreview(const QString &title, const QRectF &contentRect) override
    {
        log << "preview:" + title;
        lastPreviewRect = contentRect;
    }
    void showOnTarget(const QString &title, const PlacementScreen &target) override
    {
        log << "onTarget:" + title + ":" + target.localizedName;
    }
    void enterFullScreen(const PlacementScreen &target) override { log << "enter:" + target.localizedName; }
    void exitFullScreen() override { log << "exit"; }
    void setDisplayName(const QString &name) override { displayName = name; }
    void startTouch() override
    {
        log << "startTouch";
        touchRunning = true;
    }
    void stopTouch() override { touchRunning = false; }
    void notify(const QString &text) override { log << "toast:" + text; }

    // The window system finished entering full screen on a screen.
    void finishEnter(DashboardPlacement &placement, const PlacementScreen &screen)
    {
        state.windowFullScreen = true;
        state.windowScreen = screen;
        placement.didEnterFullScreen();
    }
    // Clears the full-screen flag first for the same reason, then reports the exit.
    void finishExit(DashboardPlacement &placement)
    {
        state.windowFullScreen = false;
        placement.didExitFullScreen();
    }
};

struct PlacementTest : ::testing::Test {
    ManualTime time;
    FakeHost host;
    // Declared after time and host, so both are constructed before the placement that is given
    // them.
    DashboardPlacement placement{host, time};

    PlacementTest()
    {
        // Default world: laptop first and main, the touch display second, and a 28-point title
        // bar, so a plain launch has a touch target.
        host.state.screens = {laptop(), edge()};
        host.state.mainScreen = 0;
        host.state.canvas = horizontalCanvas;
        host.state.frameMargins = QMarginsF(0, 28, 0, 0);
        host.state.windowScreen = laptop();
    }
};

} // namespace

TEST(PlacementGeometry, TargetIsTheChosenDisplayElseTheFirstTouchDisplay)
{
    const QList<PlacementScreen> screens = {laptop(), edge(), secondEdge()};
    EXPECT_EQ(targetScreenIndex(screens, std::nullopt), 1);
    EXPECT_EQ(targetScreenIndex(screens, 101u), 0);       // an ordinary display chosen
    EXPECT_EQ(targetScreenIndex(screens, 203u), 2);
    EXPECT_EQ(targetScreenIndex(screens, 999u), 1);       // chosen display unplugged
    EXPECT_EQ(targetScreenIndex(screens, 0u), 1);         // 0 is no choice
    // With no touch display and a choice that is not connected there is no target at all, which is
    // what sends the placement to the preview.
    EXPECT_EQ(targetScreenIndex({laptop()}, 999u), std::nullopt);
    EXPECT_EQ(targetScreenIndex({}, std::nullopt), std::nullopt);
}

TEST(PlacementGeometry, PreviewScaleFollowsTheBindingBound)
{
    // Width bound: 0.9 x 1512 / 1920.
    EXPECT_DOUBLE_EQ(previewScale(QRectF(0, 0, 1512, 944), horizontalCanvas), 0.70875);
    // The 1600-point bound.
    const double big = previewScale(QRectF(0, 0, 2560, 1415), horizontalCanvas);
    // For 2560 × 1415 the width bound would give 0.9 × 2560 / 1920 = 1.2, that is 2304 points
    // wide, so the 1600-point limit binds instead: scale 1600 / 1920, height 450.
    EXPECT_DOUBLE_EQ(big * 1920, 1600);
    EXPECT_DOUBLE_EQ(big * 540, 450);
    // Vertical canvas: the height bound.
    EXPECT_DOUBLE_EQ(previewScale(QRectF(0, 0, 1512, 944), verticalCanvas), (944 * 0.9 - 28) / 1920);
}

TEST(PlacementGeometry, PreviewFrameIsCentredOnTheVisibleFrame)
{
    const QRectF content = previewContentRect(QRectF(0, 38, 1512, 944), horizontalCanvas, QMarginsF(0, 28, 0, 0));
    EXPECT_DOUBLE_EQ(content.width(), 0.70875 * 1920);
    EXPECT_DOUBLE_EQ(content.height(), 0.70875 * 540);
    // Frame (title bar included) centred: equal space left/right and above/below.
    EXPECT_NEAR(content.left() - 0, 1512 - content.right(), 1e-9);
    // The top gap is measured from the frame's top (content top minus the 28-point title bar) down
    // from 38; the bottom gap runs from the content bottom to 38 + 944 = 982.
    EXPECT_NEAR((content.top() - 28) - 38, (38 + 944) - content.bottom(), 1e-9);
}

TEST(PlacementGeometry, MinimumSizeAndScreenlessFallbacks)
{
    // Horizontal canvas: the minimum is half the canvas.
    EXPECT_EQ(minimumContentSize(horizontalCanvas, QRectF(0, 0, 1512, 944)), QSizeF(960, 270));
    // Vertical canvas: half the width (270), but 0.7 × 944 = 660.8 high instead of half of 1920.
    EXPECT_EQ(minimumContentSize(verticalCanvas, QRectF(0, 0, 1512, 944)), QSizeF(270, 0.7 * 944));
    // Without a screen the vertical height is 630, which equals 0.7 × 900, the height of the
    // screenless fallback frame checked below.
    EXPECT_EQ(minimumContentSize(verticalCanvas, std::nullopt), QSizeF(270, 630));
    EXPECT_EQ(minimumContentSize(horizontalCanvas, std::nullopt), QSizeF(960, 270));

    // No screens at all: the preview frame is a fixed 1440 × 900.
    PlacementWorld world;
    EXPECT_EQ(previewVisibleFrame(world), QRectF(0, 0, 1440, 900));
    world.screens = {edge(), laptop()};
    EXPECT_EQ(previewVisibleFrame(world), laptop().visibleFrame);   // first ordinary display
    world.screens = {edge()};
    world.mainScreen = 0;
    EXPECT_EQ(previewVisibleFrame(world), edge().visibleFrame);     // only the touch display: main
}

TEST_F(PlacementTest, LaunchWithTheTouchDisplayEntersFullScreenAndStartsTouchOnlyAfterwards)
{
    placement.positionWindow();
    // The window is shown on the target and full screen is requested, in that order, and nothing
    // else yet.
    EXPECT_EQ(host.log, QStringList({"onTarget:Tavlora:XENEON EDGE", "enter:XENEON EDGE"}));
    EXPECT_EQ(host.displayName, "XENEON EDGE");
    EXPECT_TRUE(placement.fullScreenTransition());
    // Touch must not start while the enter is still in progress.
    EXPECT_FALSE(host.touchRunning);
    EXPECT_EQ(host.lastMinimum, QSizeF(960, 270));

    // Completing the enter closes the transition and starts touch exactly once.
    host.finishEnter(placement, edge());
    EXPECT_FALSE(placement.fullScreenTransition());
    EXPECT_TRUE(host.touchRunning);
    EXPECT_EQ(host.log.count("startTouch"), 1);
}

TEST_F(PlacementTest, ChosenOrdinaryDisplayGoesFullScreenWithoutTouch)
{
    // Choosing the laptop makes it the target even though it is not a touch display.
    host.state.chosenDisplayID = 101;
    placement.positionWindow();
    EXPECT_EQ(host.log.last(), "enter:Built-in Display");
    host.finishEnter(placement, laptop());
    // Full screen on an ordinary display never starts touch.
    EXPECT_FALSE(host.touchRunning);
    EXPECT_FALSE(host.log.contains("startTouch"));
}

TEST_F(PlacementTest, NoTargetOrPreviewFlagGivesThePreview)
{
    const struct {
        const char *what;
        QList<PlacementScreen> screens;
        bool previewFlag;
    } cases[] = {
        {"no touch display", {laptop()}, false},
        {"--preview with the touch display", {laptop(), edge()}, true},
    };
    // Each case gets a fresh host and placement so logs do not mix; touchRunning is preset to show
    // that showing the preview stops touch.
    for (const auto &c : cases) {
        FakeHost h;
        h.state.screens = c.screens;
        h.state.mainScreen = 0;
        h.state.canvas = horizontalCanvas;
        h.touchRunning = true;
        DashboardPlacement p(h, time);
        p.setPreview(c.previewFlag);
        p.positionWindow();
        EXPECT_EQ(h.log, QStringList({"preview:Tavlora — Preview"})) << c.what;
        EXPECT_EQ(h.displayName, "Window preview") << c.what;
        EXPECT_FALSE(h.touchRunning) << c.what;
        // Without frame margins set, the preview width still follows the laptop's width bound:
        // 0.70875 × 1920 = 1360.8.
        EXPECT_DOUBLE_EQ(h.lastPreviewRect.width(), 0.70875 * 1920) << c.what;
    }
}

TEST_F(PlacementTest, TogglingThePreviewOrMovingWithoutATargetStaysInTheWindowWithAToast)
{
    const QString toast = "toast:No XENEON EDGE is attached, so the dashboard stays in its window.";
    host.state.screens = {laptop()};
    placement.positionWindow();
    // Clearing the log leaves only the effects of the calls that follow.
    host.log.clear();
    // Both ways of the flag: the window stays a preview, and says why.
    placement.togglePreview();
    EXPECT_EQ(host.log, QStringList({"preview:Tavlora — Preview", toast}));
    placement.togglePreview();
    // mid(2) skips the two entries logged by the first toggle.
    EXPECT_EQ(host.log.mid(2), QStringList({"preview:Tavlora — Preview", toast}));
    // "Move to display" says the same.
    host.log.clear();
    placement.moveToDisplay();
    EXPECT_EQ(host.log, QStringList({"preview:Tavlora — Preview", toast}));

    // A chosen display that is connected is a target: no toast.
    host.state.chosenDisplayID = 101;
    host.log.clear();
    placement.togglePreview();
    placement.togglePreview();
    EXPECT_FALSE(host.log.contains(toast));
    EXPECT_EQ(host.log.last(), "enter:Built-in Display");
    placement.moveToDisplay();
    EXPECT_FALSE(host.log.contains(toast));
}

TEST_F(PlacementTest, UserLeavingFullScreenSwitchesToAPreviewThatSticks)
{
    placement.positionWindow();
    host.finishEnter(placement, edge());
    host.log.clear();

    host.finishExit(placement);   // no request from us: the user left
    // The exit was not requested by the placement, so it turns on its own preview flag.
    EXPECT_TRUE(placement.preview());
    EXPECT_FALSE(host.touchRunning);
    EXPECT_EQ(host.log, QStringList({"preview:Tavlora — Preview"}));

    host.log.clear();
    placement.positionWindow();   // a display change keeps the preview
    EXPECT_EQ(host.log, QStringList({"preview:Tavlora — Preview"}));

    host.log.clear();
    placement.moveToDisplay();    // choosing a display leaves it
    EXPECT_FALSE(placement.preview());
    EXPECT_EQ(host.log.last(), "enter:XENEON EDGE");
}

TEST_F(PlacementTest, UnpluggingTheTouchDisplayWhileFullScreenEndsInThePreview)
{
    placement.positionWindow();
    host.finishEnter(placement, edge());
    host.log.clear();

    host.state.screens = {laptop()};
    placement.positionWindow();
    // Only an exit is requested; the preview waits for the exit to finish, which
    // repositionAfterTransition records.
    EXPECT_EQ(host.log, QStringList({"exit"}));
    EXPECT_TRUE(placement.fullScreenTransition());
    EXPECT_TRUE(placement.repositionAfterTransition());

    host.finishExit(placement);
    EXPECT_FALSE(placement.preview());   // we asked for the exit
    EXPECT_FALSE(host.touchRunning);
    // After the exit the placement finds no target and shows the preview.
    EXPECT_EQ(host.log.last(), "preview:Tavlora — Preview");
    EXPECT_EQ(host.displayName, "Window preview");
    EXPECT_FALSE(placement.fullScreenTransition());
}

TEST_F(PlacementTest, MovingBetweenDisplaysLeavesThenEnters)
{
    host.state.screens = {laptop(), edge(), secondEdge()};
    placement.positionWindow();
    host.finishEnter(placement, edge());
    host.log.clear();

    host.state.chosenDisplayID = 203;
    // Moving while full screen on another display only asks to exit first.
    placement.moveToDisplay();
    EXPECT_EQ(host.log, QStringList({"exit"}));
    host.finishExit(placement);
    // The enter on the newly chosen display is requested only once the exit has finished.
    EXPECT_EQ(host.log.last(), "enter:XENEON EDGE (2)");
    host.finishEnter(placement, secondEdge());
    EXPECT_TRUE(host.touchRunning);
}

TEST_F(PlacementTest, PlacementsDuringATransitionRunOnceAfterIt)
{
    placement.positionWindow();
    host.log.clear();
    placement.positionWindow();   // two display changes while entering
    placement.positionWindow();
    // Calls during the enter log nothing; they collapse into one pending reposition.
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_TRUE(placement.repositionAfterTransition());

    host.finishEnter(placement, edge());
    // The pending placement finds the window already on its target.
    EXPECT_EQ(host.log, QStringList({"startTouch"}));
    // The pending placement ran once and the flag is cleared.
    EXPECT_FALSE(placement.repositionAfterTransition());
    EXPECT_FALSE(placement.fullScreenTransition());
}

TEST_F(PlacementTest, OrientationChangeWhileFullScreenOnlyRefreshesMinimumAndName)
{
    placement.positionWindow();
    host.finishEnter(placement, edge());
    host.log.clear();
    host.displayName.clear();

    // Vertical canvas while full screen: the minimum is still computed for the laptop's preview:
    // (944 × 0.9 − 28) / 1920 × 540 ≈ 231.1 wide, below half the canvas (270), and 0.7 × 944 =
    // 660.8 high.
    host.state.canvas = verticalCanvas;
    placement.orientationChanged();
    // The window stays where it is: no effect is logged.
    EXPECT_TRUE(host.log.isEmpty());
    // The name is set again even though the test cleared it.
    EXPECT_EQ(host.displayName, "XENEON EDGE");
    // Half the canvas would be wider than the preview on this screen.
    EXPECT_EQ(host.lastMinimum, QSizeF(540 * (944 * 0.9 - 28) / 1920, 0.7 * 944));
}

// The window's minimum size never makes the preview larger than the
// placement computes, which would also move it off centre.
TEST_F(PlacementTest, ThePreviewsMinimumNeverExceedsItsSize)
{
    // In both vertical cases the minimum width equals the preview width, for example (690 × 0.9 −
    // 28) / 1920 × 540 ≈ 166.8 on the small screen; horizontally the half-canvas 960 is below the
    // 1360.8 preview width.
    const struct {
        const char *what;
        PlacementScreen screen;
        QSizeF canvas;
        double width;     // of the preview's content
        QSizeF minimum;
    } cases[] = {
        {"1512 × 944, vertical: narrower than half the canvas", laptop(), verticalCanvas,
         540 * (944 * 0.9 - 28) / 1920, QSizeF(540 * (944 * 0.9 - 28) / 1920, 0.7 * 944)},
        {"1512 × 944, horizontal", laptop(), horizontalCanvas, 0.70875 * 1920, QSizeF(960, 270)},
        {"1280 × 690, vertical", {104, false, "Small", QRectF(0, 0, 1280, 720), QRectF(0, 30, 1280, 690)},
         verticalCanvas, 540 * (690 * 0.9 - 28) / 1920, QSizeF(540 * (690 * 0.9 - 28) / 1920, 0.7 * 690)},
    };
    for (const auto &c : cases) {
        FakeHost h;
        h.state.screens = {c.screen};
        h.state.mainScreen = 0;
        h.state.canvas = c.canvas;
        h.state.frameMargins = QMarginsF(0, 28, 0, 0);
        DashboardPlacement p(h, time);
        p.positionWindow();
        ASSERT_EQ(h.log, QStringList({"preview:Tavlora — Preview"})) << c.what;
        EXPECT_DOUBLE_EQ(h.lastPreviewRect.width(), c.width) << c.what;
        EXPECT_EQ(h.lastMinimum, c.minimum) << c.what;
        // The content's horizontal centre must equal the visible frame's centre.
        EXPECT_DOUBLE_EQ(h.lastPreviewRect.center().x(), c.screen.visibleFrame.center().x()) << c.what;
    }
}

TEST_F(PlacementTest, FailingToEnterFullScreenFallsBackToThePreviewWithAToast)
{
    placement.positionWindow();
    placement.positionWindow();   // pending placement is dropped by the failure
    host.log.clear();

    placement.didFailToEnterFullScreen();
    EXPECT_TRUE(placement.preview());
    // The failure also drops the reposition queued by the second call.
    EXPECT_FALSE(placement.repositionAfterTransition());
    EXPECT_EQ(host.log, QStringList({"preview:Tavlora — Preview",
                                     "toast:Couldn’t enter full screen. Tavlora is available in window preview."}));

    host.log.clear();
    placement.positionWindow();   // stays in the preview
    EXPECT_EQ(host.log, QStringList({"preview:Tavlora — Preview"}));
    placement.togglePreview();    // toggling tries full screen again
    EXPECT_EQ(host.log.last(), "enter:XENEON EDGE");
}

TEST_F(PlacementTest, TransitionWithoutOutcomeIsGivenUpAfterTheTimeout)
{
    placement.positionWindow();
    // One millisecond short of the timeout the transition is still open; the final millisecond
    // gives it up as a failed enter.
    time.advance(DashboardPlacement::transitionTimeoutMs - 1);
    EXPECT_TRUE(placement.fullScreenTransition());
    time.advance(1);
    EXPECT_FALSE(placement.fullScreenTransition());
    EXPECT_TRUE(placement.preview());
    EXPECT_TRUE(host.log.contains("toast:" + DashboardPlacement::enterFailedToast));

    // An outcome that arrives in time cancels the guard.
    FakeHost h;
    // Copying state gives a second placement the same two-display world on the shared clock.
    h.state = host.state;
    DashboardPlacement p(h, time);
    p.positionWindow();
    h.finishEnter(p, edge());
    // Far past the timeout there is still no toast, and pendingCount of 0 shows that the guard
    // left no timer behind.
    time.advance(10 * DashboardPlacement::transitionTimeoutMs);
    EXPECT_FALSE(h.log.contains("toast:" + DashboardPlacement::enterFailedToast));
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST_F(PlacementTest, FullScreenArrivingAfterTheGiveUpEndsInThePreviewWithoutTouch)
{
    placement.positionWindow();
    time.advance(DashboardPlacement::transitionTimeoutMs);
    ASSERT_TRUE(placement.preview());
    host.log.clear();

    // The window manager carries out the request after all.
    host.finishEnter(placement, edge());
    EXPECT_FALSE(host.touchRunning);
    EXPECT_FALSE(host.log.contains("startTouch"));
    // A late enter is answered with an exit alone, without touch, and counts as a new transition.
    EXPECT_EQ(host.log, QStringList{"exit"});
    EXPECT_TRUE(placement.fullScreenTransition());
    host.finishExit(placement);
    // Finishing that exit shows the preview and keeps the preview flag.
    EXPECT_EQ(host.log, (QStringList{"exit", "preview:Tavlora — Preview"}));
    EXPECT_TRUE(placement.preview());
    EXPECT_FALSE(placement.fullScreenTransition());
    EXPECT_FALSE(host.touchRunning);
    EXPECT_EQ(host.displayName, DashboardPlacement::previewDisplayName);
    EXPECT_EQ(time.pendingCount(), 0);   // no guard left running
}

TEST_F(PlacementTest, NothingHappensWithoutAWindow)
{
    // With no window, positionWindow does nothing; a default QSizeF is invalid, so lastMinimum
    // proves no minimum was set either.
    host.state.windowExists = false;
    placement.positionWindow();
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_FALSE(host.lastMinimum.isValid());
}

TEST_F(PlacementTest, EnteringFullScreenElsewhereStopsTouch)
{
    // Touch is preset as if it were running on the touch display.
    host.touchRunning = true;
    host.finishEnter(placement, laptop());   // e.g. the user made it full screen on the laptop
    EXPECT_FALSE(host.touchRunning);
}
