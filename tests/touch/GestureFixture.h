#pragma once

#include "TouchFakes.h"
#include "support/ManualTime.h"
#include "touch/GestureMachine.h"

#include <gtest/gtest.h>

namespace tavlora::test {

// The dashboard full screen on a 2560 × 720 touch display (global and
// dashboard coordinates coincide) with two widgets and a web control inside
// the first, and the settings window in front of it at (1700, 100) with a
// 30 pt title bar, so its surface starts at (1700, 130).
class GestureFixture : public ::testing::Test {
protected:
    static constexpr WindowId dashboardWindow = 1;
    static constexpr WindowId settingsWindow = 2;
    inline static const QRectF widgetAFrame{0, 100, 800, 600};
    inline static const QRectF widgetBFrame{800, 100, 800, 600};
    inline static const QRectF playFrame{100, 200, 100, 100};
    inline static const QRectF checkFrame{100, 100, 200, 50};
    inline static const QRectF retryFrame{100, 200, 200, 50};
    inline static const QPointF settingsOrigin{1700, 130};
    inline static const WidgetKind widgetA{"clock"};
    inline static const WidgetKind widgetB{"spotify@B"};

    GestureFixture()
        : machine(time, time, registry, desktop, actions)
    {
        desktop.screenList = {{QRectF(-1920, 0, 1920, 1080), 0, false}, {QRectF(0, 0, 2560, 720), 0, true}};
        desktop.windows = {{settingsWindow, QRectF(1700, 100, 800, 600), true, false, {}},
                           {dashboardWindow, QRectF(0, 0, 2560, 720), true, false, {}}};
        dashboardView = std::make_shared<FakeSurfaceView>(dashboardWindow, QPointF(0, 0));
        settingsView = std::make_shared<FakeSurfaceView>(settingsWindow, settingsOrigin);
        registry.attachSurface(dashboardID, dashboardView, true);
        registry.attachSurface(settingsID, settingsView, false);
        registry.updateRegions({
                                   TouchRegion{"web-clock-play", playFrame, true, {}, [this] { ++playTaps; }},
                                   TouchRegion{"widget-clock", widgetAFrame, true, widgetA, [] {}},
                                   TouchRegion{"widget-spotify@B", widgetBFrame, true, widgetB, [] {}},
                               },
                               dashboardID);
        registry.updateRegions({
                                   TouchRegion{"check-updates", checkFrame, true, {}, [this] { ++checkTaps; }},
                                   TouchRegion{"retry-touch", retryFrame, false, {}, [this] { ++retryTaps; }},
                               },
                               settingsID);
        actions.names.insert("clock", "Clock");
    }

    void down(QPointF p) { machine.receive(TouchSample::Phase::began, p); }
    void move(QPointF p) { machine.receive(TouchSample::Phase::moved, p); }
    void up(QPointF p) { machine.receive(TouchSample::Phase::ended, p); }
    // Global point of a settings-surface point.
    static QPointF inSettings(QPointF p) { return p + settingsOrigin; }

    // Touch-down at `from`, the given moves at equal steps over `ms`, then
    // the release at the last point.
    void stroke(QPointF from, QPointF to, qint64 ms, int steps = 3)
    {
        down(from);
        for (int i = 1; i <= steps; ++i) {
            time.advance(ms / steps + (i == steps ? ms % steps : 0));
            move(from + (to - from) * (double(i) / steps));
        }
        up(to);
    }

    ManualTime time;
    TouchSurfaceRegistry registry;
    FakeDesktop desktop;
    FakeActions actions;
    GestureMachine machine;
    QUuid dashboardID = QUuid::createUuid();
    QUuid settingsID = QUuid::createUuid();
    std::shared_ptr<FakeSurfaceView> dashboardView;
    std::shared_ptr<FakeSurfaceView> settingsView;
    int playTaps = 0;
    int checkTaps = 0;
    int retryTaps = 0;
};

} // namespace tavlora::test
