/*
 * Tests the gesture rules, first the TouchGesture classifier alone against a table of distance,
 * speed, time and direction edges, then GestureMachine through GestureFixture. Fixture tests feed
 * began, moved and ended points in global coordinates, advance the manual clock to cross the hold
 * and watchdog times, and read results from the fakes: actions run, clicks posted, boards set,
 * widgets swapped, windows moved and log lines. inSettings shifts a settings-surface point by the
 * surface origin (1700, 130).
 */
#include "GestureFixture.h"

using namespace tavlora;
using namespace tavlora::test;
using Outcome = TouchGesture::Outcome;

namespace {

struct OutcomeCase {
    const char *name;
    QPointF start;
    QPointF last;
    double maxDistance;   // 0: the straight distance
    qint64 durationMs;
    Outcome expected;
};

} // namespace

TEST(TouchGesture, ClassifiesAtTheDistanceSpeedAndTimeEdges)
{
    // The rows pin the thresholds: 85 pt or more horizontally counts if under 2 s; shorter moves
    // need at least 350 pt/s with a 1 ms time floor, yet 39 pt fails even then; |dx| must exceed
    // 1.5 × |dy|; a pull-down must start with y under 55, drop more than 85 pt and take under 2 s;
    // a tap stays within 18 pt and under 1.5 s.
    const OutcomeCase cases[] = {
        {"90 pt left in 0.3 s with 20 pt drift", {500, 300}, {410, 320}, 0, 300, Outcome::swipeLeft},
        {"90 pt right", {500, 300}, {590, 280}, 0, 300, Outcome::swipeRight},
        {"85 pt at any pace below 2 s", {500, 300}, {415, 300}, 0, 1999, Outcome::swipeLeft},
        {"85 pt taking 2 s", {500, 300}, {415, 300}, 0, 2000, Outcome::noGesture},
        {"100 pt taking 2.5 s", {500, 300}, {600, 300}, 0, 2500, Outcome::noGesture},
        {"84.9 pt slowly", {500, 300}, {584.9, 300}, 0, 1000, Outcome::noGesture},
        {"45 pt in 0.1 s (450 pt/s)", {500, 300}, {455, 300}, 0, 100, Outcome::swipeLeft},
        {"45 pt in 0.2 s (225 pt/s)", {500, 300}, {455, 300}, 0, 200, Outcome::noGesture},
        {"70 pt in 0.2 s is exactly 350 pt/s", {500, 300}, {570, 300}, 0, 200, Outcome::swipeRight},
        {"70 pt in 0.201 s", {500, 300}, {570, 300}, 0, 201, Outcome::noGesture},
        {"40 pt at once uses the 1 ms floor", {500, 300}, {540, 300}, 0, 0, Outcome::swipeRight},
        {"39 pt at once", {500, 300}, {539, 300}, 0, 0, Outcome::noGesture},
        {"|dx| = 1.5 × |dy| is not dominant", {500, 300}, {410, 360}, 0, 300, Outcome::noGesture},
        {"|dx| just dominant", {500, 300}, {410, 359}, 0, 300, Outcome::swipeLeft},
        {"pull-down from y 40", {500, 40}, {505, 140}, 0, 1000, Outcome::edgeSwipe},
        {"pull-down from y 54.9", {500, 54.9}, {500, 154.9}, 0, 1000, Outcome::edgeSwipe},
        {"pull-down from y 55", {500, 55}, {500, 155}, 0, 1000, Outcome::noGesture},
        {"pull-down from y 60", {500, 60}, {505, 160}, 0, 1000, Outcome::noGesture},
        {"pull-down of exactly 85 pt", {500, 40}, {500, 125}, 0, 1000, Outcome::noGesture},
        {"pull-down of 85.5 pt", {500, 40}, {500, 125.5}, 0, 1000, Outcome::edgeSwipe},
        {"pull-down taking 2 s", {500, 40}, {500, 140}, 0, 2000, Outcome::noGesture},
        {"slanted pull-down", {500, 40}, {570, 140}, 0, 1000, Outcome::noGesture},
        {"tap at 18 pt in 1.499 s", {500, 300}, {500, 300}, 18, 1499, Outcome::tap},
        {"not a tap at 18.1 pt", {500, 300}, {500, 300}, 18.1, 100, Outcome::noGesture},
        {"not a tap at 1.5 s", {500, 300}, {500, 300}, 0, 1500, Outcome::noGesture},
        {"45 pt slowly is no tap either", {500, 300}, {455, 300}, 0, 200, Outcome::noGesture},
    };
    for (const auto &c : cases) {
        const double straight = std::hypot(c.last.x() - c.start.x(), c.last.y() - c.start.y());
        // Each gesture starts at time 1000 and is judged at 1000 plus the duration; a maxDistance
        // of 0 becomes the straight start-to-last distance.
        const TouchGesture g{c.start, 1000, c.last, c.maxDistance > 0 ? c.maxDistance : straight};
        EXPECT_EQ(g.outcome(1000 + c.durationMs), c.expected) << c.name;
    }
}

TEST_F(GestureFixture, TapOnAButtonHighlightsThenRunsItsAction)
{
    down(inSettings({150, 120}));
    ASSERT_TRUE(machine.feedback());
    EXPECT_EQ(machine.feedback()->surface, settingsID);
    EXPECT_EQ(machine.feedback()->frame, checkFrame);
    time.advance(300);
    move(inSettings({155, 120}));
    EXPECT_EQ(machine.feedback()->frame, checkFrame);
    // The 5 pt move keeps the highlight, and nothing runs before release.
    EXPECT_EQ(checkTaps, 0);
    up(inSettings({155, 120}));

    // A region's action takes the place of a click, and release clears the feedback and the active
    // surface.
    EXPECT_EQ(checkTaps, 1);
    EXPECT_EQ(actions.logs, QStringList{"Activated check-updates"});
    EXPECT_TRUE(desktop.clicks.isEmpty());
    EXPECT_FALSE(machine.feedback());
    EXPECT_FALSE(machine.activeSurface());
}

TEST_F(GestureFixture, DisabledButtonNeitherHighlightsNorFiresNorClicks)
{
    down(inSettings({150, 220}));
    // A disabled region still gives feedback, only without a highlight frame.
    EXPECT_EQ(machine.feedback()->frame, std::nullopt);
    time.advance(300);
    up(inSettings({155, 220}));
    EXPECT_EQ(retryTaps, 0);
    EXPECT_TRUE(actions.logs.isEmpty());
    EXPECT_TRUE(desktop.clicks.isEmpty());
}

TEST_F(GestureFixture, SlidingOffAButtonDoesNothing)
{
    down(inSettings({150, 120}));
    time.advance(200);
    move(inSettings({175, 120}));   // 25 pt away, still inside the button
    EXPECT_EQ(machine.feedback()->frame, std::nullopt);   // highlight gone past 18 pt
    time.advance(300);
    up(inSettings({175, 120}));
    // Past 18 pt the release is no tap even inside the button, and no click is posted either.
    EXPECT_EQ(checkTaps, 0);
    EXPECT_TRUE(desktop.clicks.isEmpty());

    // Back inside within 18 pt but released outside the button: nothing.
    down(inSettings({295, 120}));
    // 305 lies past the button's right edge at surface x 300, so this release misses it.
    up(inSettings({305, 120}));
    EXPECT_EQ(checkTaps, 0);
    EXPECT_TRUE(desktop.clicks.isEmpty());
}

TEST_F(GestureFixture, TapOutsideEveryRegionPostsAClick)
{
    down({1700, 50});
    time.advance(100);
    up({1702, 51});
    // (1700, 50) is above both widgets and above the settings window's top at y 100; the click
    // goes to the dashboard at the release point, not the touch-down point.
    EXPECT_EQ(desktop.clicks, (QList<PostedClick>{PostedClick{dashboardWindow, QPointF(1702, 51)}}));
    EXPECT_TRUE(actions.logs.isEmpty());
}

TEST_F(GestureFixture, TheActionIsTheNewestOneTheViewPublished)
{
    int newer = 0;
    auto regions = registry.registration(settingsID)->regions;
    regions[0].action = [&] { ++newer; };
    registry.updateRegions(regions, settingsID);
    down(inSettings({150, 120}));
    // The tap runs the action from the latest updateRegions call.
    up(inSettings({150, 120}));
    EXPECT_EQ(newer, 1);
    EXPECT_EQ(checkTaps, 0);
}

TEST_F(GestureFixture, HorizontalSwipeChangesPageAndFlashesTheDotsTwice)
{
    QList<int> revisions;
    QObject::connect(&machine, &GestureMachine::pageIndicatorRevisionChanged,
                     [&] { revisions << machine.pageIndicatorRevision(); });
    // Moving 90 pt left in 300 ms is swipeLeft, giving the next page, Focus; the indicator
    // revision rises twice over the stroke.
    stroke({1300, 400}, {1210, 420}, 300);
    EXPECT_EQ(actions.board, Board::focus);
    EXPECT_EQ(revisions, (QList<int>{1, 2}));
    EXPECT_EQ(actions.logs, QStringList{"Swiped to Focus"});
    EXPECT_TRUE(actions.swaps.isEmpty());

    stroke({1300, 400}, {1390, 400}, 300);
    EXPECT_EQ(actions.board, Board::overview);
}

TEST_F(GestureFixture, SwipesClampAtTheFirstAndLastPage)
{
    stroke({1300, 400}, {1400, 400}, 300);   // right on the first page
    EXPECT_EQ(actions.board, Board::overview);
    // The right swipe on the first page keeps Overview, yet the board is still set and logged
    // once.
    EXPECT_EQ(actions.boardChanges, 1);
    EXPECT_EQ(actions.logs, QStringList{"Swiped to Overview"});

    actions.board = Board::system;
    stroke({1300, 400}, {1200, 400}, 300);   // left on the last page
    EXPECT_EQ(actions.board, Board::system);
    // Two strokes so far, each raising the revision by two, give 4.
    EXPECT_EQ(machine.pageIndicatorRevision(), 4);

    actions.board = Board::page7;   // not among the pages: counts as the first
    stroke({1300, 400}, {1200, 400}, 300);
    EXPECT_EQ(actions.board, Board::focus);
}

TEST_F(GestureFixture, PageDotsFlashOnlyForAMostlyHorizontalCrossing)
{
    down({1300, 400});
    move({1300, 430});   // vertical crossing of 30 pt
    move({1260, 430});
    // Neither move makes a mostly horizontal crossing, so the dots never flash.
    EXPECT_EQ(machine.pageIndicatorRevision(), 0);
}

TEST_F(GestureFixture, SwipesAndPullDownsDoNothingOnOtherSurfaces)
{
    stroke(inSettings({500, 300}), inSettings({400, 300}), 300);
    stroke(inSettings({500, 20}), inSettings({500, 120}), 300);
    // Both strokes start on the settings surface, where swipes and pull-downs are ignored.
    EXPECT_EQ(actions.boardChanges, 0);
    EXPECT_EQ(actions.settingsOpened, 0);
    EXPECT_EQ(machine.pageIndicatorRevision(), 0);
    EXPECT_TRUE(actions.logs.isEmpty());
}

TEST_F(GestureFixture, PullDownFromTheTopEdgeOpensSettings)
{
    stroke({1800, 40}, {1805, 140}, 1000);
    EXPECT_EQ(actions.settingsOpened, 1);
    EXPECT_EQ(actions.logs, QStringList{"Opened settings with edge swipe"});

    stroke({1800, 60}, {1805, 160}, 1000);
    EXPECT_EQ(actions.settingsOpened, 1);
    // A start at y 60 is outside the top band, and a 100 pt stroke is no tap, so no click follows.
    EXPECT_TRUE(desktop.clicks.isEmpty());
}

TEST_F(GestureFixture, LongPressDragsAWidgetOntoAnotherAndSwapsThem)
{
    QList<std::optional<WidgetKind>> dragged;
    QObject::connect(&machine, &GestureMachine::draggingWidgetChanged,
                     [&] { dragged << machine.draggingWidget(); });
    down({400, 400});
    time.advance(549);
    EXPECT_FALSE(machine.draggingWidget());
    time.advance(1);   // exactly 0.55 s
    // The hold fires at 550 ms inside widget A; the label is the actions' name for clock, and no
    // drop frame shows while over the dragged widget.
    EXPECT_EQ(machine.draggingWidget(), widgetA);
    EXPECT_EQ(machine.feedback()->frame, widgetAFrame);
    EXPECT_EQ(machine.feedback()->dragLabel, QString("Clock"));
    EXPECT_EQ(machine.feedback()->dropFrame, std::nullopt);

    move({1200, 400});
    EXPECT_EQ(machine.feedback()->dropFrame, widgetBFrame);
    EXPECT_EQ(machine.feedback()->point, QPointF(1200, 400));
    EXPECT_EQ(machine.pageIndicatorRevision(), 0);   // a widget drag is no swipe
    up({1200, 400});

    ASSERT_EQ(actions.swaps.size(), 1);
    EXPECT_EQ(actions.swaps[0], std::make_pair(widgetA, widgetB));
    EXPECT_EQ(actions.logs, QStringList{"Swapped clock and spotify@B"});
    EXPECT_EQ(actions.boardChanges, 0);
    EXPECT_TRUE(desktop.clicks.isEmpty());
    EXPECT_FALSE(machine.feedback());
    EXPECT_EQ(dragged, (QList<std::optional<WidgetKind>>{widgetA, std::nullopt}));
}

TEST_F(GestureFixture, DropOnItselfOrBetweenWidgetsDoesNothing)
{
    // Drops on widget A itself, past widget B's right edge at x 1600, and above the widgets at y
    // 50.
    const QPointF drops[] = {{600, 400}, {1800, 400}, {400, 50}};
    for (QPointF drop : drops) {
        down({400, 400});
        time.advance(600);
        move(drop);
        up(drop);
    }
    EXPECT_TRUE(actions.swaps.isEmpty());
    EXPECT_TRUE(actions.logs.isEmpty());
    EXPECT_TRUE(desktop.clicks.isEmpty());
    EXPECT_EQ(actions.boardChanges, 0);
}

TEST_F(GestureFixture, DragLabelFallsBackToThePackageID)
{
    down({1000, 400});   // spotify@B has no package
    time.advance(600);
    // With no name in actions for spotify@B, the label comes out as spotify.
    EXPECT_EQ(machine.feedback()->dragLabel, QString("spotify"));
    EXPECT_EQ(machine.feedback()->frame, widgetBFrame);
}

TEST_F(GestureFixture, MovingTwelvePointsCancelsTheHold)
{
    down({400, 400});
    time.advance(100);
    move({412, 400});
    time.advance(100);
    move({400, 400});
    time.advance(1000);
    // Once 12 pt cancels the hold, returning to the start does not re-arm it.
    EXPECT_FALSE(machine.draggingWidget());
    up({400, 400});
    EXPECT_TRUE(actions.swaps.isEmpty());

    // 11.9 pt keeps it.
    down({400, 400});
    move({411.9, 400});
    time.advance(600);
    EXPECT_EQ(machine.draggingWidget(), widgetA);
}

TEST_F(GestureFixture, LongPressOnAControlInsideAWidgetStaysATap)
{
    down({150, 250});
    time.advance(700);
    EXPECT_FALSE(machine.draggingWidget());
    // The play control inside widget A takes the press, so holding never starts a drag.
    EXPECT_EQ(machine.feedback()->frame, playFrame);
    up({150, 250});
    EXPECT_EQ(playTaps, 1);
    EXPECT_EQ(actions.logs, QStringList{"Activated web-clock-play"});
}

TEST_F(GestureFixture, TitleBarDragMovesTheSettingsWindow)
{
    down({1900, 115});   // 15 pt above the settings surface
    time.advance(100);
    move({2000, 115});
    move({2100, 125});
    ASSERT_EQ(desktop.moved.size(), 2);
    // (1900, 115) is in the title bar between the window top at 100 and the surface at 130; the
    // last move records the window origin (1700, 100) plus the finger offset (200, 10).
    EXPECT_EQ(desktop.moved.last(), (PostedClick{settingsWindow, QPointF(1900, 110)}));
    up({2100, 125});
    EXPECT_TRUE(desktop.clicks.isEmpty());
    EXPECT_FALSE(machine.activeSurface());

    // A short tap on the title bar neither clicks nor moves.
    down({2100, 115});
    up({2100, 115});
    EXPECT_TRUE(desktop.clicks.isEmpty());
    EXPECT_EQ(desktop.moved.size(), 2);
}

TEST_F(GestureFixture, NoTitleBarDragOnTheDashboard)
{
    desktop.windows.removeFirst();
    registry.removeSurface(settingsID);
    // With settings gone and the view lowered to y 10, (1900, 5) sits above the dashboard surface,
    // yet no window move follows.
    dashboardView->m_origin = {0, 10};      // a point above the dashboard view
    down({1900, 5});
    move({2000, 5});
    EXPECT_TRUE(desktop.moved.isEmpty());
}

TEST_F(GestureFixture, WatchdogCancelsAGestureWhoseReleaseNeverCame)
{
    down({1700, 50});
    time.advance(4000);
    move({1701, 50});   // re-arms
    time.advance(4999);
    EXPECT_TRUE(machine.feedback());
    time.advance(1);
    // Five seconds with no phase since the last move cancel the gesture: 4999 ms keeps it, 5000 ms
    // clears it and leaves no timer pending.
    EXPECT_FALSE(machine.feedback());
    EXPECT_FALSE(machine.activeSurface());
    up({1701, 50});   // a late release finds nothing
    EXPECT_TRUE(desktop.clicks.isEmpty());
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST_F(GestureFixture, RemovingTheActiveSurfaceCancelsTheDrag)
{
    down({400, 400});
    time.advance(600);
    ASSERT_TRUE(machine.draggingWidget());
    registry.removeSurface(dashboardID);
    // Removing the surface under a drag ends it at once, without waiting for a phase.
    EXPECT_FALSE(machine.draggingWidget());
    EXPECT_FALSE(machine.feedback());
    up({1200, 400});
    EXPECT_TRUE(actions.swaps.isEmpty());
}

TEST_F(GestureFixture, AHiddenWindowEndsTheGestureAtTheNextPhase)
{
    down(inSettings({150, 120}));
    // windows[0] is the settings window; while it is hidden, the release ends the gesture without
    // running the action.
    desktop.windows[0].shown = false;
    up(inSettings({150, 120}));
    EXPECT_EQ(checkTaps, 0);
    EXPECT_FALSE(machine.feedback());
}

TEST_F(GestureFixture, TouchOutsideEverySurfaceIsIgnored)
{
    // x 3000 is past both screens' right edges, so no surface takes the touch.
    down({3000, 50});
    EXPECT_FALSE(machine.activeSurface());
    up({3000, 50});
    EXPECT_TRUE(desktop.clicks.isEmpty());
}

TEST_F(GestureFixture, SamplesAreMappedOntoTheTouchDisplay)
{
    // The sample is scaled by 2559 and 719 onto the screen flagged as the touch display, giving
    // (1700, 50).
    machine.receiveSample({TouchSample::Phase::began, {1700.0 / 2559, 50.0 / 719}});
    ASSERT_TRUE(machine.feedback());
    EXPECT_EQ(machine.feedback()->surface, dashboardID);
    EXPECT_NEAR(machine.feedback()->point.x(), 1700, 1e-9);
    EXPECT_NEAR(machine.feedback()->point.y(), 50, 1e-9);

    // Without a touch display every sample cancels the gesture.
    desktop.screenList.removeLast();
    machine.receiveSample({TouchSample::Phase::ended, {1700.0 / 2559, 50.0 / 719}});
    EXPECT_FALSE(machine.feedback());
    EXPECT_TRUE(desktop.clicks.isEmpty());
}
