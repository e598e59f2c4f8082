/*
 * Tests that a page change waits for the new page's widget views to draw before it slides in,
 * using a factory whose views draw only when the test calls present. The fixture writes four
 * packages, lays out two pages, shows the view at 1920 x 540 and draws every visible view. Each
 * test switches board through the store's preferences, advances manual time, then reads
 * waitingForPage and the motion animation group. Hiding a view clears its presented flag, so each
 * return to a page waits for its views to draw again.
 */
#include "app/StoreFixture.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "dashboard/ui/WidgetViewFactory.h"
#include "support/PackageFixture.h"

#include <QParallelAnimationGroup>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// A widget view whose page draws when the test says so. Hidden, it needs to
// draw again, as a web page does.
class DrawnOnCue : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The flag is set before the signal, so a slot connected through watchPresented that asks
    // presented() already gets true.
    void present()
    {
        presented = true;
        Q_EMIT drawn();
    }

    bool presented = false;

Q_SIGNALS:
    void drawn();

protected:
    // Clearing on hide makes a page that is left and shown again count as undrawn until present
    // runs once more.
    void hideEvent(QHideEvent *) override { presented = false; }
};

class CuedViewFactory final : public WidgetViewFactory {
public:
    // Views are keyed by package id alone; a second instance of the same package would replace the
    // earlier entry in views.
    QWidget *createView(const WidgetPackage &package, const QString &instanceKey, QWidget *parent) override
    {
        auto *view = new DrawnOnCue(parent);
        views.insert(package.id(), view);
        return view;
    }
    // The cast holds only for views made by createView above.
    bool presented(QWidget *view) const override { return static_cast<DrawnOnCue *>(view)->presented; }
    QMetaObject::Connection watchPresented(QWidget *view, QObject *context, std::function<void()> presented) override
    {
        // The connection is tied to context, so it ends when context is destroyed.
        return QObject::connect(static_cast<DrawnOnCue *>(view), &DrawnOnCue::drawn, context, std::move(presented));
    }

    // Only visible views draw, so views on a page not on screen stay undrawn.
    void presentAll()
    {
        for (DrawnOnCue *view : std::as_const(views))
            if (view->isVisible())
                view->present();
    }

    QHash<QString, DrawnOnCue *> views;   // by package id
};

// Widgets sit side by side at full height with equal widths: for two, x is 0 and 0.5 and each
// width is 0.5. Section ids count from "1". An empty list gives an empty layout, with no division
// run.
PageLayout pageOf(const QStringList &widgets)
{
    PageLayout layout;
    for (int i = 0; i < widgets.size(); ++i) {
        WidgetSection section;
        section.id = QString::number(i + 1);
        section.widget = WidgetKind{widgets[i]};
        section.x = double(i) / widgets.size();
        section.width = 1.0 / widgets.size();
        section.height = 1;
        layout.sections.append(section);
    }
    return layout;
}

// Overview shows cpu and gpu, System shows memory; the dashboard starts on
// Overview with both pages drawn.
class DashboardPageReveal : public test::StoreTest {
protected:
    void SetUp() override
    {
        for (const QString &id : {QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory"),
                                  QStringLiteral("disk")})
            test::writePackage(resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"),
                               test::validManifest(id, id.toUpper()));
        store = makeStore();
        store->setLayout(pageOf({"cpu", "gpu"}), Board::overview);
        store->setLayout(pageOf({"memory"}), Board::system);
        view = std::make_unique<DashboardView>(*store, factory, time, nullptr);
        view->resize(1920, 540);
        view->show();
        factory.presentAll();
    }

    void showPage(Board board)
    {
        store->updatePreferences([board](Preferences &p) { p.board = board; });
    }

    // True once the wait has ended and the slide animation is running.
    bool slidIn() const { return !view->waitingForPage() && view->motion()->state() == QAbstractAnimation::Running; }

    std::unique_ptr<VornStore> store;
    CuedViewFactory factory;
    std::unique_ptr<DashboardView> view;
};

TEST_F(DashboardPageReveal, AWidgetNeverShownHoldsThePageUntilItDrawsOrTheWaitEnds)
{
    // Memory's view has never drawn, so nothing stands in for it: the page waits the full
    // pageChangeWaitMs and slides in on the last millisecond.
    showPage(Board::system);
    ASSERT_TRUE(view->waitingForPage());
    time.advance(DashboardView::pageChangeWaitMs - 1);
    EXPECT_TRUE(view->waitingForPage()) << "a new widget has no picture to stand in for it";
    time.advance(1);
    EXPECT_TRUE(slidIn());
}

TEST_F(DashboardPageReveal, OneSlowWidgetHoldsTheOthersOnlyBriefly)
{
    store->setLayout(pageOf({"memory", "disk"}), Board::system);
    showPage(Board::system);
    // Memory draws and disk never does, so the page waits only slowWidgetWaitMs before sliding in
    // without disk.
    factory.views.value("memory")->present();
    time.advance(DashboardView::slowWidgetWaitMs - 1);
    EXPECT_TRUE(view->waitingForPage());
    time.advance(1);
    EXPECT_TRUE(slidIn()) << "the slow widget held the one that drew";
    EXPECT_FALSE(factory.views.value("disk")->presented);
}

TEST_F(DashboardPageReveal, TheTimeSpentWaitingComesOffTheSlide)
{
    // The slide runs 200 ms less the time waited, but never below shortestPageSlideMs: waiting 60
    // ms leaves 200 - 60 = 140.
    const struct {
        qint64 waitedMs;
        int slideMs;
    } cases[] = {
        {0, 200},
        {60, 140},
        {100, DashboardView::shortestPageSlideMs},
        {DashboardView::pageChangeWaitMs, DashboardView::shortestPageSlideMs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waitedMs);
        showPage(Board::system);
        time.advance(c.waitedMs);
        factory.presentAll();
        ASSERT_TRUE(slidIn());
        ASSERT_GT(view->motion()->animationCount(), 0);
        for (int i = 0; i < view->motion()->animationCount(); ++i)
            EXPECT_EQ(view->motion()->animationAt(i)->duration(), c.slideMs);
        // Each round goes back to Overview, draws its views again, since hiding cleared them, and
        // jumps the slide to its end so the next case starts from rest.
        showPage(Board::overview);
        factory.presentAll();
        view->motion()->setCurrentTime(view->motion()->totalDuration());
    }
}

} // namespace
} // namespace tavlora

#include "DashboardPageRevealTest.moc"
