/*
 * Checks the dashboard's animated layout changes. Page switches, widget swaps and committed
 * layouts each start the view's motion, with a set duration and easing curve, and end at the
 * frames a freshly built view gives the same store layout. Most tests move the motion by setting
 * its current time directly, then compare container frames, keyed by widget, with such a fresh
 * layout. Plain layout writes, resizes and changes made during a motion must jump straight to the
 * layout. A last test with real web widgets checks that motion keeps each web view and starts no
 * new page load.
 */
#include "app/StoreFixture.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "support/PackageFixture.h"
#include "support/WaitUntil.h"
#include "widgets/ui/PackageNameViewFactory.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"
#include "widgets/WidgetCoordinator.h"

#include "ThreePackageDashboard.h"

#include "IncludedWidgetsDashboard.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWebEngineView>

namespace tavlora {
namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    // The curve starts at (0, 0) and ends at (1, 1), so the arguments are only the two control
    // points, as in CSS cubic-bezier(); bezier(0, 0, 0.58, 1) is ease-out.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Where each widget's container is, by widget.
QHash<QString, QRect> frames(const DashboardView &view)
{
    // Keyed by the widget's raw value, so a second container for the same widget would replace the
    // first.
    QHash<QString, QRect> byWidget;
    for (const WidgetContainerView *container : view.containers())
        byWidget.insert(container->widget().rawValue, container->geometry());
    return byWidget;
}

class DashboardMotionTest : public test::ThreePackageDashboard {
protected:
    // The frames a dashboard that never animated gives the store's layout.
    QHash<QString, QRect> laidOut()
    {
        // Built from the same store, factory and time as the tested view, so only the absence of
        // motion differs.
        DashboardView fresh(*store, factory, time, nullptr);
        // Frames depend on the view's size, so the fresh view must match it before it is read.
        fresh.resize(view->size());
        fresh.show();
        return frames(fresh);
    }

    // Each container, at every millisecond of the motion, has the size it
    // ends with: a web view resized on the way drops its picture. Ends the
    // motion.
    ::testing::AssertionResult keepsItsSizeAllAlong(const QHash<QString, QRect> &end)
    {
        // The bound is inclusive, so the last step sets the motion to its full duration and leaves
        // it at its end.
        for (int ms = 0; ms <= view->motion()->totalDuration(); ++ms) {
            view->motion()->setCurrentTime(ms);
            for (const auto &[widget, frame] : frames(*view).asKeyValueRange()) {
                // Only the size is compared; the position is expected to change during the motion.
                if (frame.size() != end[widget].size())
                    return ::testing::AssertionFailure() << widget.toStdString() << " resized at " << ms << " ms";
            }
        }
        return ::testing::AssertionSuccess();
    }

    QPropertyAnimation *firstAnimation() const
    {
        return qobject_cast<QPropertyAnimation *>(view->motion()->animationAt(0));
    }
};

// Widget ids that the swap tests look up among the overview's containers.
const QString cpu = QStringLiteral("cpu@example-v2-1-0");
const QString gpu = QStringLiteral("gpu@example-v2-1-1");

TEST_F(DashboardMotionTest, EachChangeMovesWithItsDurationAndCurve)
{
    const QEasingCurve easeOut = bezier(0, 0, 0.58, 1);
    const QEasingCurve easeInOut = bezier(0.42, 0, 0.58, 1);
    const struct {
        const char *name;
        std::function<void()> change;
        int durationMs;
        QEasingCurve curve;
    } cases[] = {
        {"page change", [&] { store->updatePreferences([](Preferences &p) { p.board = Board::focus; }); }, 200, easeOut},
        {"swap", [&] { store->swapWidgets(WidgetKind{cpu}, WidgetKind{gpu}); }, 200, easeInOut},
        {"committed layout",
         [&] {
             // Widening the first widget to twice the others gives the commit real moves to
             // animate.
             const PageLayout before = store->layout(Board::overview);
             QList<double> widths(before.widgets().size(), 1.0);
             widths[0] = 2;
             store->setLayout(PageLayout::row(before.widgets(), widths), Board::overview);
             // The layout write alone starts no motion (see
             // ChangesWithoutTheirOwnMotionJumpToTheLayout); this call is what animates it.
             view->animateCommittedLayout(Board::overview);
         },
         180, easeInOut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the overview page.
        store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
        // Finishing whatever motion the reset started means the animations checked below belong
        // only to the case's change.
        view->motion()->setCurrentTime(view->motion()->totalDuration());
        c.change();
        ASSERT_EQ(view->motion()->state(), QAbstractAnimation::Running);
        ASSERT_GT(view->motion()->animationCount(), 0);
        // Every animation in the motion, not just the first, must animate geometry with the case's
        // duration and curve.
        for (int i = 0; i < view->motion()->animationCount(); ++i) {
            auto *animation = qobject_cast<QPropertyAnimation *>(view->motion()->animationAt(i));
            ASSERT_NE(animation, nullptr);
            EXPECT_EQ(animation->propertyName(), "geometry");
            EXPECT_EQ(animation->duration(), c.durationMs);
            EXPECT_EQ(animation->easingCurve(), c.curve);
        }
    }
}

TEST_F(DashboardMotionTest, NextPageSlidesInFromTheRightAndEndsWhereTheLayoutPutsIt)
{
    store->updatePreferences([](Preferences &p) { p.board = Board::focus; });
    // Read after the switch, this fresh view gives the frames the focus page ends at.
    const QHash<QString, QRect> end = laidOut();
    ASSERT_FALSE(end.isEmpty());

    // Halfway through the 200 ms page-change motion.
    view->motion()->setCurrentTime(100);
    for (const auto &[widget, frame] : frames(*view).asKeyValueRange()) {
        // A frame to the right of its end position means it is still sliding in from the right.
        EXPECT_GT(frame.x(), end[widget].x()) << widget.toStdString();   // still coming in
        EXPECT_EQ(frame.y(), end[widget].y());
    }
    // Steps through the whole motion, leaving it finished, so the next check sees its end.
    EXPECT_TRUE(keepsItsSizeAllAlong(end));
    EXPECT_EQ(frames(*view), end);

    // Back to the page before: it comes in from the left, partly from
    // outside the window.
    store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
    view->motion()->setCurrentTime(100);
    // Built after the switch back, so these are the overview page's final frames.
    const QHash<QString, QRect> back = laidOut();
    for (const auto &[widget, frame] : frames(*view).asKeyValueRange())
        EXPECT_LT(frame.x(), back[widget].x()) << widget.toStdString();
    // The real clock finishes it.
    EXPECT_TRUE(test::waitUntil([&] { return view->motion()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(frames(*view), back);

    store->updatePreferences([](Preferences &p) { p.board = Board::focus; });
    // The switch back comes while the first motion still runs; the size check below covers the
    // motion that starts from its end.
    store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
    EXPECT_TRUE(keepsItsSizeAllAlong(back));
}

TEST_F(DashboardMotionTest, SwappedWidgetsMoveTheirOwnContainersAndViews)
{
    const QHash<QString, QRect> before = frames(*view);
    WidgetContainerView *cpuContainer = nullptr;
    for (WidgetContainerView *c : view->containers())
        cpuContainer = c->widget().rawValue == cpu ? c : cpuContainer;
    ASSERT_NE(cpuContainer, nullptr);
    // Kept to check after the swap that the same content widget is still used.
    QWidget *cpuView = cpuContainer->content();

    store->swapWidgets(WidgetKind{cpu}, WidgetKind{gpu});
    view->motion()->setCurrentTime(100);
    const QRect halfway = frames(*view)[cpu];
    // Halfway, the cpu container is at neither its old frame nor the one it moves to.
    EXPECT_NE(halfway, before[cpu]);
    EXPECT_NE(halfway, before[gpu]);

    view->motion()->setCurrentTime(view->motion()->totalDuration());
    EXPECT_EQ(frames(*view), laidOut());
    // After the swap, the cpu widget takes the frame the gpu widget had.
    EXPECT_EQ(frames(*view)[cpu], before[gpu]);
    // The swap moves the existing container rather than building a new one.
    EXPECT_TRUE(view->containers().contains(cpuContainer));
    EXPECT_EQ(cpuContainer->content(), cpuView);
}

TEST_F(DashboardMotionTest, ChangesWithoutTheirOwnMotionJumpToTheLayout)
{
    // A live size-slider drag writes the store directly: no animation.
    const PageLayout before = store->layout(Board::overview);
    QList<double> widths(before.widgets().size(), 1.0);
    // Making the last widget three times as wide as the others changes the frames without a
    // commit.
    widths.back() = 3;
    store->setLayout(PageLayout::row(before.widgets(), widths), Board::overview);
    EXPECT_EQ(view->motion()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(frames(*view), laidOut());

    // A commit for a page not shown moves nothing.
    store->setLayout(before, Board::overview);
    // Board::system is not the page shown here, so the commit has nothing visible to move.
    view->animateCommittedLayout(Board::system);
    EXPECT_EQ(view->motion()->state(), QAbstractAnimation::Stopped);
}

TEST_F(DashboardMotionTest, AChangeDuringAMotionStartsFromItsEnd)
{
    // Each of the next changes comes 50 ms into the motion the previous one started.
    store->swapWidgets(WidgetKind{cpu}, WidgetKind{gpu});
    view->motion()->setCurrentTime(50);
    store->updatePreferences([](Preferences &p) { p.board = Board::focus; });
    view->motion()->setCurrentTime(50);
    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    view->resize(960, 540);   // a resize jumps to the end as well
    EXPECT_EQ(view->motion()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(frames(*view), laidOut());

    store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
    view->motion()->setCurrentTime(view->motion()->totalDuration());
    EXPECT_EQ(frames(*view), laidOut());
    // The cpu frame is checked on its own so a failure names the swapped widget.
    EXPECT_EQ(frames(*view)[cpu], laidOut()[cpu]);
}

// With the real web widget host: moving views never loads their pages again.
TEST(DashboardMotionWebViews, PageChangesAndSwapsKeepEveryWebViewLoadedOnce)
{
    // Unlike the fixture above, this dashboard hosts real web widget pages.
    test::IncludedWidgetsDashboard dashboard;
    VornStore &store = dashboard.store;
    DashboardView &view = dashboard.view;

    const auto webViews = [&] {
        QHash<QString, QWebEngineView *> byWidget;
        for (WidgetContainerView *c : view.containers()) {
            if (auto *web = qobject_cast<WebWidget *>(c->content()))
                byWidget.insert(c->widget().rawValue, web->findChild<QWebEngineView *>());
        }
        return byWidget;
    };
    const auto ready = [&] {
        for (WidgetContainerView *c : view.containers()) {
            auto *web = qobject_cast<WebWidget *>(c->content());
            // Only web widgets must be ready; other content counts as ready.
            if (web && !web->coordinator().isReady())
                return false;
        }
        return true;
    };
    // Page loading can be slow, so this wait allows 30 seconds.
    ASSERT_TRUE(test::waitUntil(ready, 30'000));
    const QHash<QString, QWebEngineView *> overview = webViews();
    // The swap below needs at least two widgets.
    ASSERT_GE(overview.size(), 2);
    int loads = 0;
    for (QWebEngineView *web : overview)
        QObject::connect(web->page(), &QWebEnginePage::loadStarted, &view, [&loads] { ++loads; });

    const auto settled = [&] {
        return test::waitUntil([&] { return view.motion()->state() == QAbstractAnimation::Stopped; });
    };
    store.updatePreferences([](Preferences &p) { p.board = Board::focus; });
    EXPECT_TRUE(settled());
    store.updatePreferences([](Preferences &p) { p.board = Board::overview; });
    EXPECT_TRUE(settled());
    // Same web view objects per widget after leaving the page and coming back.
    EXPECT_EQ(webViews(), overview);

    const QList<WidgetKind> widgets = store.layout(Board::overview).widgets();
    store.swapWidgets(widgets[0], widgets[1]);
    // The swap starts its motion at once, before the event loop runs.
    EXPECT_EQ(view.motion()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(settled());
    EXPECT_EQ(webViews(), overview);
    EXPECT_EQ(loads, 0);
    // Web views moved by the motion are still shown at its end.
    for (QWebEngineView *web : overview)
        EXPECT_TRUE(web->isVisible());
}

} // namespace
} // namespace tavlora
