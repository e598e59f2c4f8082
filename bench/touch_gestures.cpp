// Time from a decoded touch sample to the fired action: a tap on a control
// of the dashboard (touch-down and release samples mapped onto the touch
// display, surface and region lookup, classification, the region's action,
// and the line the touch log gets for it, written to a real file).

#include "touch/GestureMachine.h"
#include "touch/TouchLog.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace tavlora;

namespace {

// Uptime moves only through advance(). Scheduled tasks are stored but never run, so no timer of
// the gesture machine fires during the benchmark.
class BenchTime final : public Clock, public Scheduler {
public:
    QDateTime now() const override { return m_wall.now(); }
    qint64 uptimeMs() const override { return m_now; }
    TaskId schedule(qint64 delayMs, std::function<void()> task) override
    {
        m_tasks.emplace(++m_next, std::move(task));
        return m_next;
    }
    // Cancelling an unknown id erases nothing.
    void cancel(TaskId id) override { m_tasks.erase(id); }
    void advance(qint64 ms) { m_now += ms; }

private:
    SystemClock m_wall;   // the touch log stamps real times, as in the app
    qint64 m_now = 1'000'000;
    TaskId m_next = 0;
    std::map<TaskId, std::function<void()>> m_tasks;
};

// One live view in window 1, whose global coordinates are already local.
class BenchView final : public SurfaceView {
public:
    bool alive() const override { return true; }
    std::optional<WindowId> window() const override { return WindowId(1); }
    QPointF fromGlobal(QPointF p) const override { return p; }
};

class BenchDesktop final : public TouchDesktop {
public:
    QList<ScreenInfo> screens() const override
    {
        // A 1920x1080 screen to the left, and a 2560x720 screen at the origin whose size matches
        // the 2559 and 719 divisors used below.
        return {{QRectF(-1920, 0, 1920, 1080), 0, false}, {QRectF(0, 0, 2560, 720), 0, true}};
    }
    // One window covering the second screen, with the id BenchView reports.
    QList<WindowInfo> windowsFrontToBack() const override { return {{1, QRectF(0, 0, 2560, 720), true, false, {}}}; }
    bool windowShown(WindowId) const override { return true; }
    std::optional<QPointF> windowOrigin(WindowId) const override { return QPointF(0, 0); }
    void moveWindow(WindowId, QPointF) override {}
    ScrollTargets scrollTargetsAt(const SurfaceView &, QPointF) override { return {}; }
    void postClick(WindowId, QPointF) override {}
};

class BenchActions final : public GestureActions {
public:
    explicit BenchActions(const TouchLog &log) : m_log(log) {}
    QList<Board> pages() const override { return {Board::overview, Board::focus, Board::system}; }
    Board currentBoard() const override { return Board::overview; }
    void showBoard(Board) override {}
    void openSettings() override {}
    void swapWidgets(const WidgetKind &, const WidgetKind &) override {}
    std::optional<QString> widgetName(const WidgetKind &) const override { return QStringLiteral("Clock"); }
    // Writes to the real touch log file, so that write falls inside the timed taps.
    void log(const QString &message) override { m_log.append(message); }

private:
    // Held by reference; the log is declared before the actions in the benchmark, so it outlives
    // them.
    const TouchLog &m_log;
};

// A full dashboard: twelve widgets, each with four controls of its own.
QList<TouchRegion> dashboardRegions(int &fired)
{
    QList<TouchRegion> regions;
    for (int i = 0; i < 12; ++i) {
        // Six columns 426 px apart and two rows 350 apart, starting at y 20. Widget 11, for
        // example, sits at (2130, 370).
        const QRectF widget((i % 6) * 426.0, 20 + (i / 6) * 350.0, 420, 340);
        const WidgetKind kind{QStringLiteral("widget%1").arg(i)};
        // Four 90x60 controls 100 px apart, near each widget's top. Each action increments fired
        // by reference, so fired must outlive the regions.
        for (int c = 0; c < 4; ++c) {
            regions.append(TouchRegion{QStringLiteral("web-%1-c%2").arg(kind.rawValue).arg(c),
                                       QRectF(widget.x() + 10 + c * 100, widget.y() + 10, 90, 60), true, {},
                                       [&fired] { ++fired; }});
        }
    }
    // The whole-widget regions come after the controls and overlap them. They carry the kind and
    // no action, so only a control tap changes fired.
    for (int i = 0; i < 12; ++i) {
        const QRectF widget((i % 6) * 426.0, 20 + (i / 6) * 350.0, 420, 340);
        regions.append(TouchRegion{QStringLiteral("widget-widget%1").arg(i), widget, true,
                                   WidgetKind{QStringLiteral("widget%1").arg(i)}, {}});
    }
    return regions;
}

void BM_SampleToFiredAction(benchmark::State &state)
{
    BenchTime time;
    BenchDesktop desktop;
    QTemporaryDir folder;
    TouchLog log(folder.path(), time);
    BenchActions actions(log);
    TouchSurfaceRegistry registry;
    GestureMachine machine(time, time, registry, desktop, actions);
    int fired = 0;
    const QUuid surface = QUuid::createUuid();
    registry.attachSurface(surface, std::make_shared<BenchView>(), true);
    registry.updateRegions(dashboardRegions(fired), surface);

    // The last widget's last control, so every lookup walks most regions.
    const QPointF target((11 % 6) * 426.0 + 10 + 3 * 100 + 45, 20 + 350 + 10 + 30);
    // Divides by width and height minus one. For example, the target (2485, 410) gives about
    // (0.971, 0.570).
    const QPointF normalized(target.x() / 2559, target.y() / 719);
    // Each iteration is one tap: down, 50 ms of uptime, up. Both samples go through region lookup.
    for (auto _ : state) {
        machine.receiveSample({TouchSample::Phase::began, normalized});
        time.advance(50);
        machine.receiveSample({TouchSample::Phase::ended, normalized});
    }
    // Every tap must fire exactly one control action; a miss or a double fire fails the run.
    if (fired != int(state.iterations()))
        state.SkipWithError("the action did not fire on every tap");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleToFiredAction);

} // namespace
