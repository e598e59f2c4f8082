/*
 * Exercises the Qt-backed touch adapters with real widgets in a running QApplication. It covers
 * QtTouchDesktop's window stack, sheets, scroll targets and posted clicks, and
 * QtNativeScrollTarget on a scroll area, a list and a text view. It also covers TouchSurface's
 * region gathering and feedback overlay, and how MouseFallbackFilter routes mouse events. Widgets
 * only get their show, move and layout events while the event loop runs, so tests call settle
 * after changing them and waitFor where a result arrives through posted events. Scroll distances
 * are compared with what TouchScroller's constants predict.
 */
#include "touch/GestureMachine.h"
#include "touch/TouchScroller.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/MouseFallbackFilter.h"
#include "touch/ui/QtTouchDesktop.h"
#include "touch/ui/TouchSurface.h"
#include "support/ManualTime.h"
#include "support/WaitUntil.h"
#include "../TouchFakes.h"

#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTextBlock>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// Runs the event loop rounds times, at most 10 ms each, so posted show, move and layout events
// reach the widgets before a test looks at them.
void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Polls the event loop until condition holds or ms run out, then asks once more, so a condition
// met during the last round still counts.
bool waitFor(const std::function<bool()> &condition, int ms = test::conditionLimitMs)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// A mouse event as the window system hands it in: to the window first.
void windowMouse(QWidget *window, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    // The global position comes from the window's own mapping, as a real event would carry it.
    const QPointF global = window->mapToGlobal(QPointF(local));
    // A move names no button of its own; press and release name the left one. buttons holds the
    // state after the event.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(local), global, button, buttons, Qt::NoModifier);
    // Sent to the QWindow rather than the widget, so it takes the route of window-system input and
    // passes application-wide event filters on the way.
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

// Counts the presses and releases that actually reach it.
class ClickCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

class QtTouchAdaptersTest : public ::testing::Test {
protected:
    // One 2560 × 720 screen at the origin.
    QtTouchDesktop desktop{[] { return QList<ScreenInfo>{{QRectF(0, 0, 2560, 720), 0, true}}; }};
};

TEST_F(QtTouchAdaptersTest, WindowStackFollowsShowAndActivationAndWindowsMove)
{
    QWidget back;
    back.setGeometry(10, 20, 400, 300);
    back.show();
    QWidget front;
    front.setGeometry(100, 120, 300, 200);
    front.show();
    settle();

    QList<WindowId> ids;
    for (const WindowInfo &info : desktop.windowsFrontToBack())
        ids.append(info.id);
    ASSERT_GE(ids.size(), 2);
    // The window shown last is in front.
    EXPECT_EQ(ids[0], QtTouchDesktop::idOf(&front));
    EXPECT_EQ(ids[1], QtTouchDesktop::idOf(&back));
    EXPECT_EQ(desktop.windowsFrontToBack()[0].frame, QRectF(front.frameGeometry()));

    QEvent activate(QEvent::WindowActivate);
    // Activation alone moves a window to the front of the stack.
    QCoreApplication::sendEvent(&back, &activate);
    EXPECT_EQ(desktop.windowsFrontToBack()[0].id, QtTouchDesktop::idOf(&back));

    EXPECT_EQ(desktop.windowOrigin(QtTouchDesktop::idOf(&front)), QPointF(front.frameGeometry().topLeft()));
    // moveWindow places the frame's top-left corner, matching what windowOrigin reports.
    desktop.moveWindow(QtTouchDesktop::idOf(&front), QPointF(150, 170));
    EXPECT_EQ(front.frameGeometry().topLeft(), QPoint(150, 170));

    EXPECT_TRUE(desktop.windowShown(QtTouchDesktop::idOf(&front)));
    front.hide();
    EXPECT_FALSE(desktop.windowShown(QtTouchDesktop::idOf(&front)));
    // An id that names no window is never shown and has no origin.
    EXPECT_FALSE(desktop.windowShown(WindowId(1)));
    EXPECT_FALSE(desktop.windowOrigin(WindowId(1)).has_value());
}

TEST_F(QtTouchAdaptersTest, WindowModalDialogIsTheSheetOfItsWindow)
{
    QWidget window;
    window.setGeometry(0, 0, 600, 400);
    window.show();
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setGeometry(50, 50, 200, 100);
    sheet.show();
    settle();

    // Only the parent's entry is checked: it must carry the dialog as its sheet, with the dialog's
    // frame.
    for (const WindowInfo &info : desktop.windowsFrontToBack()) {
        if (info.id != QtTouchDesktop::idOf(&window))
            continue;
        ASSERT_TRUE(info.sheet.has_value());
        EXPECT_EQ(info.sheet->id, QtTouchDesktop::idOf(&sheet));
        EXPECT_EQ(info.sheet->frame, QRectF(sheet.frameGeometry()));
    }
}

TEST_F(QtTouchAdaptersTest, NativeScrollTargetMovesTheScrollAreaClamped)
{
    QWidget window;
    window.setGeometry(0, 0, 300, 300);
    auto *area = new QScrollArea(&window);
    area->setGeometry(0, 0, 300, 300);
    auto *document = new QLabel(QStringLiteral("long"));
    document->setFixedSize(280, 1000);
    area->setWidget(document);
    window.show();
    settle();

    const auto targets = desktop.scrollTargetsAt(QtSurfaceView(&window), window.mapToGlobal(QPointF(50, 50)));
    ASSERT_TRUE(targets.native);
    EXPECT_FALSE(targets.web);
    NativeScrollTarget &target = *targets.native;
    EXPECT_TRUE(target.hasDocument());
    const ScrollGeometry geometry = target.geometry();
    EXPECT_EQ(geometry.offset, 0);
    // The scrollable range, document end minus clip height, equals the scroll bar's maximum for a
    // 1000-tall label in a 300-tall area.
    EXPECT_EQ(geometry.documentMaxY - geometry.clipHeight, area->verticalScrollBar()->maximum());

    scrollBy(target, 120);
    EXPECT_EQ(area->verticalScrollBar()->value(), 120);
    scrollBy(target, 100000);   // past the end stops there
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
    scrollBy(target, -100000);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    QScrollArea empty;
    // A scroll area with no widget has no document to scroll.
    EXPECT_FALSE(QtNativeScrollTarget(&empty).hasDocument());
    delete area;
    // Deleting the area out from under the target makes the target report itself dead.
    EXPECT_FALSE(target.alive());
}

TEST_F(QtTouchAdaptersTest, NativeScrollTargetAddsUpMovesSmallerThanAPoint)
{
    QScrollArea area;
    area.setGeometry(0, 0, 300, 300);
    auto *document = new QLabel(QStringLiteral("long"));
    document->setFixedSize(280, 1000);
    area.setWidget(document);
    area.show();
    settle();
    QtNativeScrollTarget target(&area);

    // A slow finger moves a fraction of a point per report.
    for (int i = 0; i < 10; ++i)
        scrollBy(target, 0.4);
    // 10 × 0.4 = 4: the fractions are kept, not rounded away on each call.
    EXPECT_EQ(area.verticalScrollBar()->value(), 4);
    EXPECT_DOUBLE_EQ(target.geometry().offset, 4.0);

    // Someone else moved the bar: that position counts from now on.
    area.verticalScrollBar()->setValue(50);
    scrollBy(target, 0.4);
    // 50 + 0.4: the remainder restarts from the bar's new value, and the bar stays at 50 until a
    // whole point is reached.
    EXPECT_DOUBLE_EQ(target.geometry().offset, 50.4);
    EXPECT_EQ(area.verticalScrollBar()->value(), 50);
}

// What momentum from 100 pt/s adds up to: 31 ticks of v / 60, v × 0.92 each.
double momentumDistanceFrom100()
{
    // Follows the scroller's own loop and constants. It ticks while the speed stays above
    // momentumStop, each tick moving v / ticksPerSecond and decaying v by momentumDecay.
    double total = 0;
    for (double v = 100; v > TouchScroller::momentumStop; v *= TouchScroller::momentumDecay)
        total += v / TouchScroller::ticksPerSecond;
    return total;
}

TEST_F(QtTouchAdaptersTest, ItemViewScrollsByTheFingersPixelsMomentumIncluded)
{
    QStringList rows;
    for (int i = 0; i < 300; ++i)
        rows << QStringLiteral("Row %1").arg(i);
    QStringListModel model(rows);
    QListView list;
    list.setModel(&model);
    list.setGeometry(0, 0, 240, 240);
    list.show();
    settle();
    // On its own the list scrolls by whole items, yet the touch target must still move it by
    // points.
    ASSERT_EQ(list.verticalScrollMode(), QAbstractItemView::ScrollPerItem);
    list.scrollTo(model.index(3, 0), QAbstractItemView::PositionAtTop);
    settle();
    const auto rowTop = [&] { return list.visualRect(model.index(3, 0)).top(); };
    // Row 3 is at the top, so the view can move either way by pixels.
    const int start = rowTop();

    // A touch keeps what is shown in place.
    const auto target = std::make_shared<QtNativeScrollTarget>(&list);
    settle();
    EXPECT_EQ(rowTop(), start);

    scrollBy(*target, 30);
    settle();
    // A positive delta moves the content up: row 3's top rises by 30 pixels.
    EXPECT_EQ(rowTop(), start - 30);

    test::ManualTime time;
    TouchScroller scroller(time);
    scroller.startMomentum(target, 100);
    time.advance(2000);
    settle();
    // Within one pixel of 30 plus what momentum from 100 pt/s adds up to, about 19.2 pt.
    EXPECT_NEAR(start - rowTop(), 30 + momentumDistanceFrom100(), 1.0);
}

TEST_F(QtTouchAdaptersTest, PlainTextViewScrollsByTheFingersPixelsMomentumIncluded)
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    QPlainTextEdit text(lines.join(u'\n'));
    text.setLineWrapMode(QPlainTextEdit::NoWrap);
    text.setGeometry(0, 0, 300, 400);
    text.show();
    settle();
    const QTextBlock watched = text.document()->findBlockByNumber(15);
    const auto watchedTop = [&] { return text.cursorRect(QTextCursor(watched)).top(); };
    const int start = watchedTop();
    // The line height sets the tolerance below; the assertion keeps that tolerance meaningful.
    const double line = QFontMetricsF(text.font()).lineSpacing();
    ASSERT_GT(line, 4);
    // The view scrolls in whole lines, and its document margin leaves the
    // top once the first line does: within half a line and that margin.
    const double near = line / 2 + text.document()->documentMargin() + 1;

    const auto target = std::make_shared<QtNativeScrollTarget>(&text);
    // 30 pt spans a few lines, checked within half a line plus the document margin.
    scrollBy(*target, 30);
    settle();
    EXPECT_NEAR(start - watchedTop(), 30, near);

    // Small moves add up instead of vanishing.
    for (int i = 0; i < 10; ++i)
        scrollBy(*target, 3);
    settle();
    // Ten 3 pt moves add up to another 30 pt instead of each being lost to line rounding.
    EXPECT_NEAR(start - watchedTop(), 60, near);

    test::ManualTime time;
    TouchScroller scroller(time);
    scroller.startMomentum(target, 100);
    time.advance(2000);
    settle();
    // Momentum is added on top of the 60 pt, within the same tolerance.
    EXPECT_NEAR(start - watchedTop(), 60 + momentumDistanceFrom100(), near);
}

TEST_F(QtTouchAdaptersTest, SyntheticClickReachesTheWidgetUnderThePointAndIsRecognised)
{
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    auto *button = new QPushButton(QStringLiteral("Go"), &window);
    button->setGeometry(100, 100, 80, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    settle();

    struct Seen final : QObject {
        QtTouchDesktop *desktop = nullptr;
        int synthetic = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (desktop->isSyntheticClick(watched, event))
                ++synthetic;
            return false;
        }
    } seen;
    seen.desktop = &desktop;
    qApp->installEventFilter(&seen);

    // Posts a press and a release at (120, 110) in window coordinates, inside the button at (100,
    // 100, 80, 40).
    desktop.postClick(QtTouchDesktop::idOf(&window), window.mapToGlobal(QPointF(120, 110)));
    EXPECT_EQ(clicks, 0);   // posted, not sent
    ASSERT_TRUE(waitFor([&] { return clicks == 1; }));
    // The application filter counts each posted event once as synthetic.
    EXPECT_EQ(seen.synthetic, 2);   // the press and the release

    // An ordinary event at the same widget is not ours.
    QMouseEvent plain(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(105, 105), window.mapToGlobal(QPointF(105, 105)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(desktop.isSyntheticClick(button, &plain));
    qApp->removeEventFilter(&seen);

    // A click at a point outside every child goes to the window itself.
    EXPECT_EQ(QtTouchDesktop::clickTarget(&window, window.mapToGlobal(QPointF(5, 5))), &window);
}

TEST_F(QtTouchAdaptersTest, SurfaceGathersRegionsInViewOrderAndDrawsOnlyItsFeedback)
{
    test::ManualTime time;
    TouchSurfaceRegistry registry;
    test::FakeDesktop fakeDesktop;
    test::FakeActions actions;
    // A GestureMachine on fakes gives the surfaces something to feed; this test looks only at the
    // registry and the overlay.
    GestureMachine gestures(time, time, registry, fakeDesktop, actions);

    QWidget window;
    window.setGeometry(0, 0, 800, 400);
    auto *box = new QWidget(&window);
    box->setGeometry(20, 30, 400, 300);
    auto *play = new QPushButton(QStringLiteral("Play"), box);
    play->setGeometry(10, 10, 50, 20);
    auto *off = new QPushButton(QStringLiteral("Off"), &window);
    off->setGeometry(500, 10, 50, 20);
    int plays = 0;
    // The box becomes a movable-widget region, and play and off become direct-touch regions. off
    // is passed false and so registers disabled.
    touchMovableWidget(box, WidgetKind{QStringLiteral("clock@A")});
    directTouch(play, QStringLiteral("play"), [&] { ++plays; });
    directTouch(off, QStringLiteral("off"), [] {}, false);
    // Attached as a dashboard surface; the registration below carries that flag.
    auto *surface = new TouchSurface(&window, true, registry, gestures, [] { return QColor(Qt::red); });
    window.show();
    settle();

    const auto registration = registry.registration(surface->id());
    ASSERT_TRUE(registration.has_value());
    EXPECT_TRUE(registration->isDashboard);
    EXPECT_TRUE(registration->viewAlive());
    const QList<TouchRegion> &regions = registration->regions;
    // View order: the box, then play inside it, then off.
    ASSERT_EQ(regions.size(), 3);
    EXPECT_EQ(regions[0].id, QStringLiteral("widget-clock@A"));
    EXPECT_EQ(regions[0].frame, QRectF(20, 30, 400, 300));
    EXPECT_EQ(regions[0].dragItem, WidgetKind{QStringLiteral("clock@A")});
    EXPECT_EQ(regions[1].id, QStringLiteral("play"));
    // play at (10, 10) inside the box at (20, 30) gives (30, 40) in the window.
    EXPECT_EQ(regions[1].frame, QRectF(30, 40, 50, 20));
    EXPECT_TRUE(regions[1].enabled);
    regions[1].action();
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(regions[2].id, QStringLiteral("off"));
    EXPECT_FALSE(regions[2].enabled);

    // A new action with the same geometry replaces the old one.
    directTouch(play, QStringLiteral("play"), [&] { plays += 10; });
    // The replaced action reaches the registry only after the event loop runs.
    settle();
    registry.registration(surface->id())->regions[1].action();
    EXPECT_EQ(plays, 11);

    // Moves and disabled widgets reach the registry.
    box->move(40, 30);
    play->setEnabled(false);
    // The box's move to (40, 30) and play's disabling are picked up once the event loop runs.
    settle();
    const auto moved = registry.registration(surface->id())->regions;
    EXPECT_EQ(moved[0].frame, QRectF(40, 30, 400, 300));
    EXPECT_FALSE(moved[1].enabled);

    // The overlay is on top, covers the surface and never takes input.
    TouchFeedbackOverlay *overlay = surface->overlay();
    EXPECT_EQ(overlay->geometry(), window.rect());
    // The overlay is the last child, so it paints over the others.
    EXPECT_EQ(window.children().last(), overlay);
    // childAt looks past the overlay and finds the box at (300, 300).
    EXPECT_EQ(window.childAt(QPoint(300, 300)), box);
    auto *late = new QWidget(&window);
    late->show();
    settle();
    // A child added later does not cover the overlay: it is still the last one.
    EXPECT_EQ(window.children().last(), overlay);

    TouchFeedback mine{surface->id(), QPointF(10, 30), QRectF(1, 2, 3, 4), {}, QStringLiteral("Clock")};
    overlay->setFeedback(mine);
    // Feedback for this surface is shown as given.
    EXPECT_EQ(overlay->shownFeedback(), mine);
    TouchFeedback other = mine;
    other.surface = QUuid::createUuid();
    overlay->setFeedback(other);
    // Feedback that names another surface clears what is shown.
    EXPECT_FALSE(overlay->shownFeedback().has_value());
    // (10, 30) gives (30, 4): 20 to the right, y held near the top.
    EXPECT_EQ(dragLabelOrigin(QPointF(10, 30)), QPointF(30, 4));

    // The surface leaves the registry with its root.
    const QUuid id = surface->id();
    // Deleting the surface removes its registration.
    delete surface;
    EXPECT_FALSE(registry.registration(id).has_value());
}

// The fallback's host: the switch on, direct touch not running.
class RecordingHost final : public MouseFallbackHost {
public:
    bool directTouchRunning() const override { return running; }
    bool directTouchSwitchOn() const override { return switchOn; }
    void feed(TouchSample::Phase phase, QPointF p) override { fed.append({phase, p}); }

    bool running = false;
    bool switchOn = true;
    QList<std::pair<TouchSample::Phase, QPointF>> fed;
};

TEST_F(QtTouchAdaptersTest, MouseFallbackTakesDashboardPressesAndLetsOurClicksPass)
{
    test::ManualTime time;
    TouchSurfaceRegistry registry;
    test::FakeActions actions;
    GestureMachine gestures(time, time, registry, desktop, actions);
    RecordingHost host;
    // The filter is built on the real desktop, so its window lookup sees these widgets.
    MouseFallbackFilter filter(host, registry, desktop);

    QWidget window;
    window.setGeometry(0, 0, 600, 300);
    auto *target = new ClickCounter(&window);
    target->setGeometry(0, 0, 600, 300);
    TouchSurface surface(&window, true, registry, gestures, [] { return QColor(Qt::red); });
    window.show();
    settle();

    // A press, a drag and a release on the dashboard drive gestures only.
    windowMouse(&window, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    windowMouse(&window, QEvent::MouseMove, QPoint(150, 100), Qt::LeftButton);
    windowMouse(&window, QEvent::MouseButtonRelease, QPoint(150, 100), Qt::NoButton);
    // The press, move and release became began, moved and ended, each at its global point.
    ASSERT_EQ(host.fed.size(), 3);
    EXPECT_EQ(host.fed[0].first, TouchSample::Phase::began);
    EXPECT_EQ(host.fed[0].second, window.mapToGlobal(QPointF(100, 100)));
    EXPECT_EQ(host.fed[1].first, TouchSample::Phase::moved);
    EXPECT_EQ(host.fed[2].first, TouchSample::Phase::ended);
    // None of the three reached the widget underneath.
    EXPECT_EQ(target->presses, 0);
    EXPECT_EQ(target->releases, 0);
    // The release ended the router's contact.
    EXPECT_FALSE(filter.router().hasContact());

    // Our own click passes and reaches the widget.
    desktop.postClick(QtTouchDesktop::idOf(&window), window.mapToGlobal(QPointF(100, 100)));
    // A click posted by the desktop is recognised as ours, reaches the widget and feeds nothing.
    ASSERT_TRUE(waitFor([&] { return target->releases == 1; }));
    EXPECT_EQ(target->presses, 1);
    EXPECT_EQ(host.fed.size(), 3);

    // While direct touch runs every press passes.
    host.running = true;
    windowMouse(&window, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    windowMouse(&window, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::NoButton);
    // Both events reached the widget and nothing was fed.
    EXPECT_EQ(target->presses, 2);
    EXPECT_EQ(host.fed.size(), 3);

    // A non-dashboard surface is left alone.
    host.running = false;
    QWidget settings;
    settings.setGeometry(700, 0, 300, 300);
    auto *settingsTarget = new ClickCounter(&settings);
    settingsTarget->setGeometry(0, 0, 300, 300);
    // Not a dashboard surface, so mouse input here stays ordinary.
    TouchSurface settingsSurface(&settings, false, registry, gestures, [] { return QColor(Qt::red); });
    settings.show();
    settle();
    windowMouse(&settings, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    windowMouse(&settings, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton);
    // The press reached the widget and nothing was fed.
    EXPECT_EQ(settingsTarget->presses, 1);
    EXPECT_EQ(host.fed.size(), 3);
}

} // namespace
} // namespace tavlora
