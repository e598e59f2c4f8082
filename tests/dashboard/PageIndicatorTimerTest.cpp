/*
 * Drives the page-dot timer on a manual clock and records every visibleChanged it emits, along
 * with its second argument, to check when the dots appear and hide. A trigger id joins a revision
 * number and a board name. appear shows the dots, update shows them again only for an id that
 * differs from the last one while on screen, and disappear drops the pending hide.
 */
#include "dashboard/PageIndicatorTimer.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::ManualTime;

namespace {

struct PageIndicatorTest : ::testing::Test {
    ManualTime time;
    PageIndicatorTimer timer{time};
    QList<std::pair<bool, int>> changes;

    PageIndicatorTest()
    {
        // Each emission is recorded as (visible, number), so the expected lists also pin the 150
        // sent on showing and the 350 sent on hiding.
        QObject::connect(&timer, &PageIndicatorTimer::visibleChanged,
                         [this](bool visible, int ms) { changes.append({visible, ms}); });
    }
};

} // namespace

TEST(PageIndicatorTrigger, JoinsRevisionAndBoard)
{
    EXPECT_EQ(PageIndicatorTimer::triggerID(3, Board::focus), "3-Focus");
    EXPECT_EQ(PageIndicatorTimer::triggerID(0, Board::page4), "0-Page 4");
}

TEST_F(PageIndicatorTest, ShowsForTwoSecondsAfterAppearing)
{
    timer.appear("0-Overview");
    EXPECT_TRUE(timer.visible());
    time.advance(1999);
    EXPECT_TRUE(timer.visible());
    time.advance(1);
    EXPECT_FALSE(timer.visible());
    EXPECT_EQ(changes, (QList<std::pair<bool, int>>{{true, 150}, {false, 350}}));
}

TEST_F(PageIndicatorTest, ANewTriggerWithinTwoSecondsRestartsTheTime)
{
    timer.appear("0-Overview");
    time.advance(2000);
    changes.clear();

    timer.update("1-Focus");        // first swipe
    time.advance(1500);
    timer.update("2-System");       // second swipe 1.5 s later
    time.advance(1999);
    EXPECT_TRUE(timer.visible());
    // The second update restarted the 2000 ms count, so hiding falls 3500 ms after the first swipe
    // rather than 2000.
    time.advance(1);                // 2 s after the second swipe
    EXPECT_FALSE(timer.visible());
    EXPECT_EQ(changes, (QList<std::pair<bool, int>>{{true, 150}, {false, 350}}));
}

TEST_F(PageIndicatorTest, SameIdDoesNothingAndARevisionAloneShowsTheDots)
{
    timer.appear("4-System");
    time.advance(2000);
    changes.clear();

    timer.update("4-System");       // re-render without a change
    EXPECT_FALSE(timer.visible());
    timer.update("5-System");       // a swipe past the last page
    EXPECT_TRUE(timer.visible());
    time.advance(2000);
    EXPECT_FALSE(timer.visible());
}

TEST_F(PageIndicatorTest, DisappearingCancelsWithoutTouchingVisibility)
{
    timer.update("0-Overview");     // not on screen yet: nothing
    EXPECT_FALSE(timer.visible());

    timer.appear("0-Overview");
    timer.disappear();
    time.advance(5000);
    // With the hide cancelled, the dots stay shown however long the clock runs, and no timer is
    // left queued.
    EXPECT_TRUE(timer.visible());
    EXPECT_EQ(time.pendingCount(), 0);
    timer.update("1-Overview");     // off screen: ignored
    // Only the appear emitted; the update before it and the one after disappear emitted nothing.
    EXPECT_EQ(changes.size(), 1);
}
