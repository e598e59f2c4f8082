/*
 * Tests DashboardView on the three-page fixture: canvas scaling, container placement, the page
 * dots and toast timing, reordering by drops, mouse drags and accessibility actions, and reuse of
 * widget views through WidgetViewCache across page changes and registry reloads. The helpers shown
 * and container read the view's containers by raw widget value in their on-screen order. Most
 * tests change state through the store's updatePreferences, notify or widget reload, then read
 * geometry, visibility or saved preferences, advancing manual time for anything timed. The named
 * constants are raw ids of the fixture's Overview widgets.
 */
#include "app/StoreFixture.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "dashboard/ui/WidgetViewCache.h"
#include "dashboard/ui/WidgetViewFactory.h"
#include "support/PackageFixture.h"
#include "support/WaitUntil.h"
#include "widgets/ui/PackageNameViewFactory.h"

#include "ThreePackageDashboard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QResizeEvent>

namespace tavlora {
namespace {

// Views that take drops themselves, as a web view does.
class DropTakingViews final : public WidgetViewFactory {
public:
    // The view and its child both accept drops, as a web view does; the container is expected to
    // turn both off.
    QWidget *createView(const WidgetPackage &, const QString &, QWidget *parent) override
    {
        auto *view = new QWidget(parent);
        view->setAcceptDrops(true);
        (new QWidget(view))->setAcceptDrops(true);
        return view;
    }
};

class DashboardViewTest : public test::ThreePackageDashboard {
protected:
    QStringList shown() const
    {
        QStringList raw;
        for (const WidgetContainerView *container : view->containers())
            raw << container->widget().rawValue;
        return raw;
    }

    // Gives nullptr when the widget is not on the page shown, which tests use to see that a page
    // has gone.
    WidgetContainerView *container(const QString &raw) const
    {
        for (WidgetContainerView *c : view->containers()) {
            if (c->widget().rawValue == raw)
                return c;
        }
        return nullptr;
    }
};

const QString cpu = QStringLiteral("cpu@example-v2-1-0");
const QString gpu = QStringLiteral("gpu@example-v2-1-1");
const QString disk = QStringLiteral("disk@example-v2-1-3");
const QString network = QStringLiteral("network@example-v2-1-4");

TEST_F(DashboardViewTest, CanvasIsScaledToFitAndCentred)
{
    struct Case {
        QSize window;
        LayoutOrientation orientation;
        double scale;
        QRectF canvas;
    };
    // 1920 x 1080 horizontal keeps scale 1 with a 540-high canvas centred at (1080 - 540) / 2 =
    // 270. Vertical at 1920 x 540 scales by 540 / 1920 = 0.28125, giving a canvas 540 x 0.28125 =
    // 151.875 wide, centred across the width.
    const QList<Case> cases{
        {{1920, 1080}, LayoutOrientation::horizontal, 1, {0, 270, 1920, 540}},
        {{960, 270}, LayoutOrientation::horizontal, 0.5, {0, 0, 960, 270}},
        {{1920, 540}, LayoutOrientation::vertical, 0.28125, {(1920 - 151.875) / 2, 0, 151.875, 540}},
    };
    for (const Case &c : cases) {
        // Orientation is set before the resize, so each case is measured under its own
        // orientation.
        store->updatePreferences([&](Preferences &p) { p.orientation = c.orientation; });
        view->resize(c.window);
        EXPECT_DOUBLE_EQ(view->scale(), c.scale);
        EXPECT_EQ(view->canvasRect(), c.canvas);
    }
}

TEST_F(DashboardViewTest, OneContainerPerOccupiedSectionInsetOnTheCanvas)
{
    EXPECT_EQ(shown(), (QStringList{cpu, gpu, "memory@example-v2-1-2", disk, network}));
    // Section (0, 0, 0.2, 1): 14 + 7 from the left, 12 + 7 from the top of
    // the canvas, which starts 270 points down in a 1920 x 1080 window.
    EXPECT_EQ(container(cpu)->geometry(), QRect(21, 289, 364, 502));
    // 14 canvas points between neighbours.
    EXPECT_EQ(container(gpu)->geometry().left() - container(cpu)->geometry().right() - 1, 14);
    view->resize(960, 270);
    // At half scale the canvas starts at the top, and the offsets 21 and 289 - 270 = 19 and the
    // 364 x 502 size come out roughly halved.
    EXPECT_EQ(container(cpu)->geometry(), QRect(11, 10, 182, 251));
    EXPECT_FALSE(container(cpu)->showsPlaceholder());
    EXPECT_TRUE(container(disk)->showsPlaceholder());
}

TEST_F(DashboardViewTest, PageDotsShowForTwoSecondsAfterEveryPageChange)
{
    // The dots show from the start; the Overview page is the first of three.
    EXPECT_TRUE(view->pageIndicatorShown());
    EXPECT_EQ(view->pageIndicator()->accessibleName(), QStringLiteral("Page 1 of 3"));
    time.advance(2000);
    EXPECT_FALSE(view->pageIndicatorShown());

    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    EXPECT_TRUE(view->pageIndicatorShown());
    EXPECT_EQ(view->pageIndicator()->accessibleName(), QStringLiteral("Page 3 of 3"));
    // The second change at 1500 ms restarts the two seconds, so 1500 ms later the dots still show
    // and 500 ms after that they are gone.
    time.advance(1500);
    store->updatePreferences([](Preferences &p) { p.board = Board::focus; });
    time.advance(1500);
    EXPECT_TRUE(view->pageIndicatorShown());   // restarted by the second change
    time.advance(500);
    EXPECT_FALSE(view->pageIndicatorShown());
}

// The capsule is a widget on screen only with its dots, and nothing of it
// stays over the page once the dots fade out.
TEST_F(DashboardViewTest, PageIndicatorCapsuleLeavesWithItsDots)
{
    QWidget *indicator = view->pageIndicator();
    // waitUntil runs the event loop while the fade plays, until the capsule is fully opaque.
    EXPECT_TRUE(test::waitUntil([&] { return indicator->isVisible() && indicator->property("opacity").toDouble() >= 1; }));
    time.advance(2000);
    EXPECT_TRUE(test::waitUntil([&] { return !indicator->isVisible(); }));
    EXPECT_EQ(indicator->property("opacity").toDouble(), 0);

    // A page change while fading out brings the dots back; after it they go again.
    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    EXPECT_TRUE(test::waitUntil([&] { return indicator->isVisible(); }));
    time.advance(2000);
    EXPECT_TRUE(test::waitUntil([&] { return !indicator->isVisible(); }));
}

TEST_F(DashboardViewTest, ToastFollowsTheStore)
{
    EXPECT_FALSE(view->toast()->isVisible());
    store->notify(QStringLiteral("Focus complete. Time for a breather."));
    EXPECT_TRUE(view->toast()->isVisible());
    EXPECT_EQ(view->toast()->accessibleName(), QStringLiteral("Focus complete. Time for a breather."));
    // The toast's bottom edge sits 26 points above the window's bottom and it hides after 5000 ms.
    EXPECT_EQ(view->toast()->geometry().bottom() + 1, 1080 - 26);
    time.advance(5000);
    EXPECT_FALSE(view->toast()->isVisible());
}

TEST_F(DashboardViewTest, ReloadedPackagesReLayTheRow)
{
    // A page without a layout of its own: one row after the preferred widths.
    store->updatePreferences([](Preferences &p) {
        p.widgetOrders.insert(QStringLiteral("Overview"), p.widgets(Board::overview));
        p.pageLayouts.remove(QStringLiteral("Overview"));
    });
    ASSERT_NE(container(cpu), nullptr);
    const int before = container(cpu)->width();
    QJsonObject manifest = test::validManifest(QStringLiteral("cpu"), QStringLiteral("CPU"));
    manifest.insert(QStringLiteral("preferredWidth"), 700);
    // Rewriting the cpu manifest with a preferred width of 700 and reloading the registry must lay
    // the row out again, widening cpu by more than 200.
    test::writePackage(resources, QStringLiteral("Widgets/cpu.vornwidget"), manifest);
    store->widgets().reload();
    EXPECT_GT(container(cpu)->width(), before + 200);
}

TEST_F(DashboardViewTest, LongToastsWrapWithinTheWindow)
{
    const QString text = QStringLiteral("Couldn’t open Visual Studio Code: The application could not be started. "
                                        "Check the desktop entry and choose another app in Settings.");
    store->notify(text);
    const struct {
        QSize window;
        LayoutOrientation orientation;
    } cases[] = {
        {{960, 270}, LayoutOrientation::horizontal},   // the preview's smallest size
        {{270, 960}, LayoutOrientation::vertical},
        {{2560, 720}, LayoutOrientation::horizontal},
    };
    // One text line plus 16 points of padding above and below; the checks allow a few points
    // either way.
    const int oneLine = QFontMetrics(view->toast()->font()).height() + 2 * 16;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window.width());
        store->updatePreferences([&](Preferences &p) { p.orientation = c.orientation; });
        view->resize(c.window);
        const QRect toast = view->toast()->geometry();
        EXPECT_GE(toast.left(), 16);
        EXPECT_LE(toast.right() + 1, c.window.width() - 16);
        EXPECT_EQ(toast.bottom() + 1, c.window.height() - 26);
        EXPECT_GE(toast.top(), 0);
        // Narrow windows get more lines, the wide one keeps a single line.
        if (c.window.width() < 1000)
            EXPECT_GT(toast.height(), oneLine + 4);
        else
            EXPECT_LE(toast.height(), oneLine + 2);
    }
}

TEST_F(DashboardViewTest, DroppedTextSwapsOrReplacesWidgets)
{
    const auto sections = [&] { return store->preferences().widgets(Board::overview); };

    // An empty id, a missing package, unrelated text and an empty string each leave the order
    // unchanged.
    for (const QString &text : {QStringLiteral("vorn-widget:"), QStringLiteral("vorn-package:"),
                               QStringLiteral("vorn-package:missing"), QStringLiteral("something else"),
                               QString()})
        container(cpu)->handleDroppedText(text);
    EXPECT_EQ(shown().first(), cpu);

    // Dropping gpu's widget text on cpu swaps the two.
    container(cpu)->handleDroppedText(QStringLiteral("vorn-widget:") + gpu);
    EXPECT_EQ(shown().mid(0, 2), (QStringList{gpu, cpu}));

    // A package replaces the missing widget with a fresh instance of it.
    container(disk)->handleDroppedText(QStringLiteral("vorn-package:memory"));
    const QString placed = shown()[3];
    // The new instance key is the package id, an @ and 36 uppercase hex digits or dashes, matched
    // across the whole string.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Amemory@[0-9A-F-]{36}\\z")).match(placed).hasMatch()) << placed.toStdString();
    EXPECT_FALSE(sections().contains(WidgetKind{disk}));
    EXPECT_FALSE(container(placed)->showsPlaceholder());
}

TEST_F(DashboardViewTest, PointerDropsNeedATextItem)
{
    WidgetContainerView *target = container(cpu);
    const QPointF inside = QPointF(target->rect().center());

    QMimeData noText;
    noText.setData(QStringLiteral("application/octet-stream"), "x");
    // A drop that carries no text item is refused.
    QDropEvent refused(inside, Qt::MoveAction, &noText, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData text;
    text.setText(QStringLiteral("vorn-widget:") + network);
    // Entering with text marks the container as targeted, and the drop clears the mark.
    QDragEnterEvent enter(inside.toPoint(), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->targeted());
    QDropEvent drop(inside, Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(target->targeted());
    QCoreApplication::processEvents();   // handled after the drop returns
    // Dropping network on cpu swaps the first and last widgets.
    EXPECT_EQ(shown().first(), network);
    EXPECT_EQ(shown().last(), cpu);
}

TEST_F(DashboardViewTest, MouseHeldOverAWidgetPageDragsItOntoAnother)
{
    // A child of the view stands for the web page, which takes the mouse.
    QStringList seenByPage;
    // Stands for a web page: it takes every press, move and release and records their type
    // numbers, passing other events on.
    struct Page : QWidget {
        QStringList *seen = nullptr;
        using QWidget::QWidget;
        bool event(QEvent *e) override
        {
            if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseMove
                && e->type() != QEvent::MouseButtonRelease)
                return QWidget::event(e);
            *seen << QString::number(int(e->type()));
            return true;
        }
    };
    auto *page = new Page(container(cpu)->content());
    page->seen = &seenByPage;
    page->resize(200, 200);
    std::optional<QString> dragged;
    // The runner stands in for the drag loop: it delivers enter and drop to gpu's container at
    // once, then deletes the drag later.
    container(cpu)->setDragRunner([&](QDrag *drag) {
        dragged = drag->mimeData()->text();
        // The drop lands on the GPU widget.
        QMimeData data;
        data.setText(*dragged);
        const QPointF at(container(gpu)->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(container(gpu), &enter);
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(container(gpu), &drop);
        EXPECT_TRUE(drop.isAccepted());
        drag->deleteLater();
    });
    // Moves carry NoButton as their own button while buttons says what is held; the timestamps
    // drive the hold timing.
    const auto send = [&](QEvent::Type type, QPoint at, ulong time, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(page->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(page, &event);
    };

    // A quick press and move stays the page's: a text selection.
    send(QEvent::MouseButtonPress, {20, 20}, 1000, Qt::LeftButton);
    send(QEvent::MouseMove, {80, 20}, 1100, Qt::LeftButton);
    send(QEvent::MouseMove, {90, 20}, 2000, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {90, 20}, 2100, Qt::NoButton);
    EXPECT_FALSE(dragged);
    EXPECT_EQ(seenByPage.size(), 4);
    // A click too.
    send(QEvent::MouseButtonPress, {20, 20}, 3000, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, 20}, 3900, Qt::NoButton);
    EXPECT_FALSE(dragged);
    EXPECT_EQ(seenByPage.size(), 6);

    // Held still, then moved: the widget is dragged and the page's press ends.
    seenByPage.clear();
    // The press stays nearly still until mouseHoldMs has passed, and the move after that starts
    // the drag; the page then gets a release to end its press.
    send(QEvent::MouseButtonPress, {20, 20}, 5000, Qt::LeftButton);
    send(QEvent::MouseMove, {21, 20}, 5300, Qt::LeftButton);
    send(QEvent::MouseMove, {60, 20}, 5000 + WidgetContainerView::mouseHoldMs + 10, Qt::LeftButton);
    ASSERT_EQ(dragged, QStringLiteral("vorn-widget:") + cpu);
    EXPECT_EQ(seenByPage, (QStringList{QString::number(QEvent::MouseButtonPress), QString::number(QEvent::MouseMove),
                                       QString::number(QEvent::MouseButtonRelease)}));
    QCoreApplication::processEvents();   // the drop is handled after the drag
    EXPECT_EQ(shown().mid(0, 2), (QStringList{gpu, cpu}));
    // A second of manual time lets the store's delayed save write the new order to
    // preferences.json.
    time.advance(1000);
    const Preferences saved = Preferences::fromJson(readObject(QStringLiteral("preferences.json")));
    EXPECT_EQ(saved.widgets(Board::overview).mid(0, 2), (QList<WidgetKind>{WidgetKind{gpu}, WidgetKind{cpu}}));
}

TEST_F(DashboardViewTest, AccessibilityActionsMoveOnePlace)
{
    // Each container must offer exactly the two move actions before one is run.
    const auto act = [&](const QString &raw, const QString &action) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(container(raw));
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        EXPECT_EQ(accessible->actionInterface()->actionNames(), (QStringList{"Move left", "Move right"}));
        accessible->actionInterface()->doAction(action);
    };
    const QStringList before = shown();
    // Moving the first widget left or the last one right changes nothing.
    act(cpu, QStringLiteral("Move left"));
    act(network, QStringLiteral("Move right"));
    EXPECT_EQ(shown(), before);
    act(cpu, QStringLiteral("Move right"));
    EXPECT_EQ(shown().mid(0, 2), (QStringList{gpu, cpu}));
}

TEST_F(DashboardViewTest, DropsOverAWidgetViewReachItsContainer)
{
    DropTakingViews views;
    // A container made on its own, outside the dashboard, with views that take drops.
    WidgetContainerView container(*store, views, WidgetKind{cpu});
    QWidget *content = container.content();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(container.acceptDrops());
    EXPECT_FALSE(content->acceptDrops());
    for (QWidget *child : content->findChildren<QWidget *>())
        EXPECT_FALSE(child->acceptDrops());

    // A child added after the container was made still has its drops turned off once the container
    // is shown and events are handled.
    auto *later = new QWidget(content);   // made by the page after loading
    later->setAcceptDrops(true);
    later->ensurePolished();
    QCoreApplication::sendPostedEvents();
    container.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(later->acceptDrops());
}

TEST_F(DashboardViewTest, RegistryReloadRebuildsEveryWidgetView)
{
    // The QPointer becomes null when the old view is deleted.
    QPointer<QWidget> before = container(cpu)->content();
    store->widgets().reload();
    QCoreApplication::processEvents();
    EXPECT_NE(container(cpu)->content(), before.data());
    EXPECT_FALSE(container(cpu)->showsPlaceholder());
    // The old views are never shown again: they go, rather than wait among
    // the kept ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(before);
    EXPECT_EQ(view->viewCache().size(), 0);
}

TEST_F(DashboardViewTest, PagesShownBeforeGetTheirViewsBack)
{
    QPointer<QWidget> cpuView = container(cpu)->content();
    QPointer<QWidget> gpuView = container(gpu)->content();
    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    QCoreApplication::processEvents();
    EXPECT_EQ(container(cpu), nullptr);
    ASSERT_TRUE(cpuView);   // kept, hidden
    EXPECT_FALSE(cpuView->isVisible());
    // The views of the page just left are kept for when it comes back.
    EXPECT_EQ(view->viewCache().size(), 3);   // the placeholders are not kept
    // A web view moved to another window draws from scratch when shown again.
    EXPECT_EQ(cpuView->window(), view->window());

    // A kept view is never laid out at any other size on its way back: a web
    // view drops its picture when its size changes and waits for the engine.
    struct Sizes final : QObject {
        QList<QSize> seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize)
                seen.append(static_cast<QResizeEvent *>(event)->size());
            return false;
        }
    } sizes;
    const QSize keptSize = cpuView->size();
    cpuView->installEventFilter(&sizes);
    store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
    QCoreApplication::processEvents();
    EXPECT_EQ(container(cpu)->content(), cpuView.data());   // the same view, not a new one
    EXPECT_EQ(container(gpu)->content(), gpuView.data());
    EXPECT_TRUE(cpuView->isVisible());
    for (const QSize &size : std::as_const(sizes.seen))
        EXPECT_EQ(size, keptSize) << "laid out at " << size.width() << " x " << size.height();
    cpuView->removeEventFilter(&sizes);
    // Views taken back leave the cache.
    EXPECT_EQ(view->viewCache().size(), 0);

    // After a reload nothing old comes back.
    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    store->widgets().reload();
    store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
    QCoreApplication::processEvents();
    EXPECT_NE(container(cpu)->content(), cpuView.data());
}

TEST(WidgetViewCache, KeepsTheMostRecentlyHiddenViewsUpToItsLimit)
{
    // A limit of two: keeping a third releases the oldest with deleteLater, hence the deferred
    // deletes handled next.
    WidgetViewCache cache(2);
    QWidget window;
    QList<QPointer<QWidget>> views;
    for (int i = 0; i < 3; ++i) {
        views.append(new QWidget(&window));
        cache.keep(QString::number(i), views.last());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(views[0]);   // released first
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.take(QStringLiteral("0")), nullptr);
    EXPECT_EQ(cache.take(QStringLiteral("2")), views[2].data());
    // take removes the view it returns, so a second take gets nullptr.
    EXPECT_EQ(cache.take(QStringLiteral("2")), nullptr);   // taken once
    EXPECT_EQ(cache.size(), 1);
    // clear releases what is left the same way; views[2] was taken out before, so the test deletes
    // it itself.
    cache.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(views[1]);
    delete views[2];
}

TEST_F(DashboardViewTest, AWidgetsOwnDataDoesNotLayOutTheDashboardAgain)
{
    // Every lay-out raises the containers under the overlays again.
    struct RaiseCounter final : QObject {
        // Counts z-order changes, which each lay-out causes by raising the containers.
        int raises = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            raises += event->type() == QEvent::ZOrderChange;
            return false;
        }
    } counter;
    container(cpu)->installEventFilter(&counter);

    // Changes to one widget's storage and to the note cause no lay-out; a palette change does.
    store->updatePreferences([](Preferences &p) { p.widgetStorage["clock"].insert("k", "v"); });
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("new note"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.raises, 0);

    store->updatePreferences([](Preferences &p) { p.palette = Palette::amber; });
    QCoreApplication::processEvents();
    EXPECT_GT(counter.raises, 0);
}

} // namespace
} // namespace tavlora
