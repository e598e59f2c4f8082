/*
 * Tests MouseFallbackRouter, which decides for each mouse event whether to swallow it and feed it
 * to the fixture's GestureMachine as a touch phase, or let it pass. FakeFallbackHost reports
 * whether direct touch is running and whether the switch is on, records each phase it feeds and
 * forwards it to the machine. A swallowed press opens a contact, and that contact's drags and
 * release follow it. Once direct touch starts, the switch goes off or stop is called, later events
 * pass.
 */
#include "GestureFixture.h"
#include "touch/MouseFallback.h"

using namespace tavlora;
using namespace tavlora::test;

namespace {

using Type = FallbackMouseEvent::Type;
using Phase = TouchSample::Phase;

// Host fake whose two state flags the tests flip between events to end a contact midway.
class FakeFallbackHost final : public MouseFallbackHost {
public:
    explicit FakeFallbackHost(GestureMachine &machine) : m_machine(machine) {}
    bool directTouchRunning() const override { return running; }
    bool directTouchSwitchOn() const override { return switchOn; }
    void feed(Phase phase, QPointF p) override
    {
        fed.append(phase);
        m_machine.receive(phase, p);
    }

    bool running = false;
    bool switchOn = true;
    QList<Phase> fed;

private:
    GestureMachine &m_machine;
};

// The touch display is the second screen (0, 0, 2560, 720); the first one
// lies to its left. The settings window sits on the touch display.
class MouseFallback : public GestureFixture {
protected:
    // The false field marks a real event, as opposed to the router's own synthetic click.
    MouseRoute press(QPointF p) { return router.route({Type::leftDown, false, p}); }
    MouseRoute drag(QPointF p) { return router.route({Type::leftDragged, false, p}); }
    MouseRoute release(QPointF p) { return router.route({Type::leftUp, false, p}); }

    // Declared before router, because router is built with a reference to host.
    FakeFallbackHost host{machine};
    MouseFallbackRouter router{host, registry, desktop};
};

struct RouteCase {
    const char *name;
    bool running;
    bool switchOn;
    FallbackMouseEvent event;
    MouseRoute expected;
    bool contact;
};

} // namespace

// stop clears any contact the previous case opened. Only a real press on the dashboard, with
// direct touch off and the switch on, is swallowed and opens a contact; the settings window,
// another display, a missing window and stray drags or releases all pass.
TEST_F(MouseFallback, JudgesEachPressByWhereItLands)
{
    const QPointF onWidget{400, 400};
    const RouteCase cases[] = {
        {"press on the dashboard", false, true, {Type::leftDown, false, onWidget}, MouseRoute::swallow, true},
        {"direct touch running", true, true, {Type::leftDown, false, onWidget}, MouseRoute::pass, false},
        {"switch off", false, false, {Type::leftDown, false, onWidget}, MouseRoute::pass, false},
        {"our own synthetic click", false, true, {Type::leftDown, true, onWidget}, MouseRoute::pass, false},
        {"event without a window", false, true, {Type::leftDown, false, std::nullopt}, MouseRoute::pass, false},
        {"settings window on the touch display", false, true, {Type::leftDown, false, inSettings({500, 300})},
         MouseRoute::pass, false},
        {"another display", false, true, {Type::leftDown, false, QPointF(-500, 400)}, MouseRoute::pass, false},
        {"release without a press", false, true, {Type::leftUp, false, onWidget}, MouseRoute::pass, false},
        {"drag without a press", false, true, {Type::leftDragged, false, onWidget}, MouseRoute::pass, false},
    };
    for (const auto &c : cases) {
        router.stop();
        host.running = c.running;
        host.switchOn = c.switchOn;
        EXPECT_EQ(router.route(c.event), c.expected) << c.name;
        EXPECT_EQ(router.hasContact(), c.contact) << c.name;
    }
}

// Removing the last screen removes the touch display, so the press passes and nothing reaches the
// machine.
TEST_F(MouseFallback, NoTouchDisplayLetsPressesThrough)
{
    desktop.screenList.removeLast();
    EXPECT_EQ(press({400, 400}), MouseRoute::pass);
    EXPECT_TRUE(host.fed.isEmpty());
}

// Once a contact is open, drags and the release are swallowed even at negative x on the other
// display. The ended phase leaves the machine with no active surface.
TEST_F(MouseFallback, AContactTakesItsDragsAndReleaseEvenOffTheDisplay)
{
    EXPECT_EQ(press({400, 400}), MouseRoute::swallow);
    EXPECT_EQ(drag({-100, 400}), MouseRoute::swallow);
    EXPECT_EQ(release({-300, 400}), MouseRoute::swallow);
    EXPECT_EQ(host.fed, (QList<Phase>{Phase::began, Phase::moved, Phase::ended}));
    EXPECT_FALSE(router.hasContact());
    EXPECT_FALSE(machine.activeSurface());
    // The next release is an ordinary one again.
    EXPECT_EQ(release({400, 400}), MouseRoute::pass);
}

// Advancing the fixture clock by 600 before moving turns the press into a long press, and dragging
// across to the other widget swaps the pair once.
TEST_F(MouseFallback, LongPressAndDragSwapsWidgets)
{
    press({400, 400});
    time.advance(600);
    drag({800, 400});
    drag({1200, 400});
    release({1200, 400});
    ASSERT_EQ(actions.swaps.size(), 1);
    EXPECT_EQ(actions.swaps[0], std::make_pair(widgetA, widgetB));
}

// A quick press and release away from any region posts one synthetic click. When that click comes
// back marked synthetic, it passes and posts no second click.
TEST_F(MouseFallback, QuickClickOutsideRegionsBecomesASyntheticClickThatPasses)
{
    press({1700, 50});
    release({1700, 50});
    ASSERT_EQ(desktop.clicks.size(), 1);
    EXPECT_EQ(router.route({Type::leftDown, true, QPointF(1700, 50)}), MouseRoute::pass);
    EXPECT_EQ(router.route({Type::leftUp, true, QPointF(1700, 50)}), MouseRoute::pass);
    EXPECT_EQ(desktop.clicks.size(), 1);
}

TEST_F(MouseFallback, ALostReleaseNeverSwallowsALaterClick)
{
    // The release of this press never arrives…
    ASSERT_EQ(press({400, 400}), MouseRoute::swallow);
    // …and the next press lands on the settings window: it is judged afresh.
    EXPECT_EQ(press(inSettings({500, 300})), MouseRoute::pass);
    // The settings press opened no contact, so its release passes as well.
    EXPECT_EQ(release(inSettings({500, 300})), MouseRoute::pass);
    EXPECT_FALSE(router.hasContact());
}

// Ends a contact three ways in turn: direct touch starting, the switch going off, and stop. Each
// time the next event passes, and the fresh press after each reset is swallowed again.
TEST_F(MouseFallback, ContactEndsWhenDirectTouchStartsOrTheSwitchGoesOff)
{
    ASSERT_EQ(press({400, 400}), MouseRoute::swallow);
    host.running = true;
    EXPECT_EQ(drag({410, 400}), MouseRoute::pass);
    host.running = false;
    EXPECT_EQ(release({410, 400}), MouseRoute::pass);

    ASSERT_EQ(press({400, 400}), MouseRoute::swallow);
    host.switchOn = false;
    EXPECT_EQ(drag({410, 400}), MouseRoute::pass);
    host.switchOn = true;
    EXPECT_EQ(release({410, 400}), MouseRoute::pass);

    ASSERT_EQ(press({400, 400}), MouseRoute::swallow);
    router.stop();
    EXPECT_EQ(release({400, 400}), MouseRoute::pass);
}
