/*
 * Drives the gesture machine from GestureFixture with finger events on the settings surface, and
 * checks what reaches fake scroll targets. It covers when a drag becomes a scroll, which moves
 * count, velocity smoothing, when momentum starts and how it decays, clamping at document edges,
 * and the script sent to a web widget. Time is ManualTime, advanced by hand between events, so
 * every velocity and tick count is exact. The Momentum and WebScrollScript tests call
 * TouchScroller, scrolledOffset, scrollBy and the number formatting directly.
 */
#include "GestureFixture.h"

#include <cmath>
#include <numeric>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Drags on the settings surface away from its controls, over a native
// scroll area or a web widget.
class TouchScrolling : public GestureFixture {
protected:
    // The native target is installed on the fake desktop for every test. The web target is
    // installed only where a test sets desktop.targets.web, and then it wins.
    TouchScrolling()
    {
        native = std::make_shared<FakeNativeScroll>();
        web = std::make_shared<FakeWebScroll>();
        // Script coordinates count from this point, so (500, 387) in settings becomes (100.0,
        // 87.0).
        web->origin = inSettings({400, 300});
        desktop.targets.native = native;
    }

    static QPointF at(double x, double y) { return inSettings({x, y}); }

    std::shared_ptr<FakeNativeScroll> native;
    std::shared_ptr<FakeWebScroll> web;
};

struct LiteralCase {
    double value;
    const char *text;
};

struct OffsetCase {
    const char *name;
    ScrollGeometry geometry;
    double delta;
    double expected;
};

double sum(const QList<double> &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0);
}

} // namespace

TEST_F(TouchScrolling, StartsOnlyPastTwelvePointsAndScrollsTheLastMoveOnly)
{
    down(at(500, 400));
    time.advance(16);
    move(at(500, 390));   // 10 pt: not yet
    EXPECT_TRUE(native->moves.isEmpty());
    time.advance(16);
    move(at(500, 387));   // 13 pt: scrolls by this move's 3 pt
    EXPECT_EQ(native->moves, QList<double>{3});   // finger up: towards the end
    time.advance(100);
    up(at(500, 387));
    EXPECT_EQ(checkTaps, 0);
    EXPECT_TRUE(desktop.clicks.isEmpty());   // a scroll never taps
}

TEST_F(TouchScrolling, IgnoresDragsThatAreNotMostlyVertical)
{
    down(at(500, 400));
    move(at(520, 378));   // |dy| = 1.1 × |dx|
    EXPECT_TRUE(native->moves.isEmpty());
    // From the touch-down this is dx 10, dy 30, vertical enough. The scroll is just this move's 8
    // pt from 378.
    move(at(510, 370));   // the whole drag is vertical again
    EXPECT_EQ(native->moves, QList<double>{8});
    // dx 60, dy 35 from the touch-down.
    move(at(560, 365));   // turned sideways: these moves do not scroll
    EXPECT_EQ(native->moves.size(), 1);
}

TEST_F(TouchScrolling, SmoothsTheVelocityWithAnEightMillisecondFloor)
{
    down(at(500, 400));
    time.advance(16);
    move(at(500, 395));
    time.advance(16);
    move(at(500, 385));   // first scroll: 10 pt in 0.016 s
    // The first scroll runs at 10 / 0.016 = 625 pt/s. With nothing before it, 0.3 × 0 + 0.7 × 625
    // = 437.5. The 5 pt move before it did not scroll and adds nothing.
    EXPECT_DOUBLE_EQ(machine.scroller().velocity(), 437.5);
    time.advance(4);
    move(at(500, 375));   // 10 pt in 0.004 s counts as 0.008 s
    // 0.3 × 437.5 + 0.7 × 1250 = 1006.25, where 1250 is 10 pt over the 8 ms floor.
    EXPECT_DOUBLE_EQ(machine.scroller().velocity(), 1006.25);
    time.advance(16);
    move(at(500, 395));   // finger down: negative velocity
    // 20 pt downwards in 0.016 s is -1250 pt/s.
    EXPECT_DOUBLE_EQ(machine.scroller().velocity(), 0.3 * 1006.25 + 0.7 * -1250);
}

TEST_F(TouchScrolling, MomentumOnlyAfterAQuickRelease)
{
    const struct {
        qint64 releaseAfterMs;
        bool momentum;
    } cases[] = {{100, true}, {149, true}, {150, false}, {200, false}};
    for (const auto &c : cases) {
        down(at(500, 400));
        time.advance(16);
        move(at(500, 380));
        time.advance(c.releaseAfterMs);
        up(at(500, 380));
        EXPECT_EQ(machine.momentumRunning(), c.momentum) << c.releaseAfterMs;
        EXPECT_FALSE(machine.feedback());
        down(at(500, 400));   // a touch-down stops any momentum at once
        EXPECT_FALSE(machine.momentumRunning());
        // Resets the machine, so each case starts with no contact.
        machine.cancelGesture();
    }
}

TEST_F(TouchScrolling, MomentumKeepsScrollingAfterTheReleaseUntilItDecays)
{
    down(at(500, 400));
    time.advance(16);
    move(at(500, 380));
    time.advance(16);
    up(at(500, 380));
    ASSERT_TRUE(machine.momentumRunning());
    native->moves.clear();
    time.advance(10'000);
    EXPECT_FALSE(machine.momentumRunning());
    EXPECT_GT(native->moves.size(), 30);
    // Once the momentum has decayed, no timer is left pending.
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST(Momentum, TickCountsAndDistances)
{
    const struct {
        double velocity;
        int ticks;
        double distance;
    } cases[] = {{2500, 69, 519.2}, {100, 31, 19.2}, {8.5, 1, 8.5 / 60}, {8, 0, 0}, {-100, 31, -19.2}, {4000, 69, 519.2}};
    for (const auto &c : cases) {
        ManualTime time;
        TouchScroller scroller(time);
        auto target = std::make_shared<FakeNativeScroll>();
        // A large offset, so a negative velocity has room to move.
        target->geo.offset = 50000;
        scroller.startMomentum(target, c.velocity);
        time.advance(60'000);
        EXPECT_EQ(target->moves.size(), c.ticks) << c.velocity;
        EXPECT_NEAR(sum(target->moves), c.distance, 0.1) << c.velocity;
        if (!target->moves.isEmpty()) {
            EXPECT_NEAR(target->moves.first(), std::clamp(c.velocity, -2500.0, 2500.0) / 60, 1e-9) << c.velocity;
        }
        EXPECT_FALSE(scroller.momentumRunning());
    }
}

TEST(Momentum, StopsWhenItsTargetIsGoneOrANewOneStarts)
{
    ManualTime time;
    TouchScroller scroller(time);
    auto first = std::make_shared<FakeNativeScroll>();
    auto second = std::make_shared<FakeNativeScroll>();
    scroller.startMomentum(first, 1000);
    time.advance(16 * 3);
    // Starting on the second target ends the first one's momentum after its 3 ticks.
    scroller.startMomentum(second, 1000);
    time.advance(16 * 3);
    EXPECT_EQ(first->moves.size(), 3);
    // A dead target ends momentum before any further tick.
    second->isAlive = false;
    time.advance(1000);
    EXPECT_EQ(second->moves.size(), 3);
    EXPECT_FALSE(scroller.momentumRunning());
}

TEST(Momentum, ClampsAtTheDocumentEdges)
{
    // Geometry here reads offset, document start, document end, clip height, flipped. Past the
    // end, 1450 + 80 clamps to 2000 - 500 = 1500. Unflipped, 1000 - 50 = 950. A 300 document in a
    // 500 clip stays at 0. With the start at 100, 100 - 50 stops at 100.
    const OffsetCase cases[] = {
        {"inside", {100, 0, 2000, 500, true}, 50, 150},
        {"past the end", {1450, 0, 2000, 500, true}, 80, 1500},
        {"past the start", {30, 0, 2000, 500, true}, -80, 0},
        {"document shorter than the clip", {0, 0, 300, 500, true}, 40, 0},
        {"unflipped: positive delta moves down", {1000, 0, 2000, 500, false}, 50, 950},
        {"unflipped: clamped at the bottom", {20, 0, 2000, 500, false}, 50, 0},
        {"document with an offset origin", {100, 100, 2100, 500, true}, -50, 100},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(scrolledOffset(c.geometry, c.delta), c.expected) << c.name;

    // scrollBy leaves a target that has no document untouched.
    FakeNativeScroll empty;
    empty.document = false;
    scrollBy(empty, 100);
    EXPECT_TRUE(empty.moves.isEmpty());
}

TEST_F(TouchScrolling, WebWidgetsScrollThroughTheirPageFunction)
{
    desktop.targets.web = web;   // the web view wins over the native area
    down(at(500, 400));
    time.advance(16);
    move(at(500, 387));
    time.advance(16);
    move(at(500, 383.5));
    move(at(500, 390));
    // Unlike the native target, the first script carries the whole 13 pt since the touch-down.
    // Then come 3.5 and -6.5 pt, each with the finger's point relative to the web origin.
    EXPECT_EQ(web->scripts, (QStringList{"Vorn._scroll(100.0,87.0,13.0)", "Vorn._scroll(100.0,83.5,3.5)",
                                         "Vorn._scroll(100.0,90.0,-6.5)"}));
    EXPECT_TRUE(native->moves.isEmpty());
    // Scrolling a web widget leaves the scroller's velocity at 0, so the release below starts no
    // motion.
    EXPECT_DOUBLE_EQ(machine.scroller().velocity(), 0);
    up(at(500, 390));
    time.advance(16);   // a momentum at 0 pt/s ends at its first tick
    EXPECT_FALSE(machine.momentumRunning());
    EXPECT_TRUE(native->moves.isEmpty());
    EXPECT_TRUE(desktop.clicks.isEmpty());
}

TEST_F(TouchScrolling, AZoomedPageIsToldInItsOwnPixels)
{
    desktop.targets.web = web;
    web->zoom = 2;
    down(at(500, 400));
    move(at(500, 387));
    web->zoom = 0;   // a page without a usable zoom counts as unzoomed
    move(at(500, 383.5));
    // Zoom 2 halves the point and the delta: 100 → 50.0, 87 → 43.5, 13 → 6.5.
    EXPECT_EQ(web->scripts, (QStringList{"Vorn._scroll(50.0,43.5,6.5)", "Vorn._scroll(100.0,83.5,3.5)"}));
}

TEST_F(TouchScrolling, AWebViewOutsideItsWindowIsNotTold)
{
    desktop.targets.web = web;
    web->inWindow = false;
    down(at(500, 400));
    move(at(500, 380));
    EXPECT_TRUE(web->scripts.isEmpty());
    EXPECT_TRUE(native->moves.isEmpty());
}

TEST_F(TouchScrolling, AWidgetDragDropsTheScrollTargets)
{
    desktop.targets.native = native;
    // A raw point rather than one placed with at(), held 600 ms before the move. That turns it
    // into a widget drag, so the native target gets no move.
    down({400, 400});
    time.advance(600);
    move({400, 300});
    EXPECT_TRUE(native->moves.isEmpty());
}

TEST(WebScrollScript, WritesNumbersThatReadBackExactly)
{
    // Whole numbers keep a .0, and other values use the shortest text that reads back as the same
    // double. 1e21 takes exponent form and NaN is written as 0.0.
    const LiteralCase cases[] = {
        {12, "12.0"}, {-3.5, "-3.5"}, {0, "0.0"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
        {1e21, "1e+21"}, {-1234567.25, "-1234567.25"}, {std::nan(""), "0.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exactNumberLiteral(c.value), QString::fromLatin1(c.text)) << c.text;
        // Only finite values are checked for reading back, as NaN never compares equal.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(exactNumberLiteral(c.value).toDouble(), c.value) << c.text;
        }
    }
    EXPECT_EQ(webScrollScript(240, 18.25, -7), "Vorn._scroll(240.0,18.25,-7.0)");
}
