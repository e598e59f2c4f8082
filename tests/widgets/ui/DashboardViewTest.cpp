#include "app/StoreFixture.h"
#include "support/PackageFixture.h"
#include "widgets/ui/DashboardView.h"
#include "widgets/ui/PackageNameViewFactory.h"
#include "widgets/ui/WidgetContainerView.h"
#include "widgets/ui/WidgetViewFactory.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>

namespace tavlora {
namespace {

// Views that take drops themselves, as a web view does.
class DropTakingViews final : public WidgetViewFactory {
public:
    QWidget *createView(const WidgetPackage &, const QString &, QWidget *parent) override
    {
        auto *view = new QWidget(parent);
        view->setAcceptDrops(true);
        (new QWidget(view))->setAcceptDrops(true);
        return view;
    }
};

class DashboardViewTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        for (const QString &id : {QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory")})
            test::writePackage(resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"),
                               test::validManifest(id, id.toUpper()));
        store = makeStore();
        view = std::make_unique<DashboardView>(*store, factory, time, nullptr);
        view->resize(1920, 1080);
        view->show();
    }

    QStringList shown() const
    {
        QStringList raw;
        for (const WidgetContainerView *container : view->containers())
            raw << container->widget().rawValue;
        return raw;
    }

    WidgetContainerView *container(const QString &raw) const
    {
        for (WidgetContainerView *c : view->containers()) {
            if (c->widget().rawValue == raw)
                return c;
        }
        return nullptr;
    }

    std::unique_ptr<VornStore> store;
    PackageNameViewFactory factory;
    std::unique_ptr<DashboardView> view;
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
    const QList<Case> cases{
        {{1920, 1080}, LayoutOrientation::horizontal, 1, {0, 270, 1920, 540}},
        {{960, 270}, LayoutOrientation::horizontal, 0.5, {0, 0, 960, 270}},
        {{1920, 540}, LayoutOrientation::vertical, 0.28125, {(1920 - 151.875) / 2, 0, 151.875, 540}},
    };
    for (const Case &c : cases) {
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
    EXPECT_EQ(container(cpu)->geometry(), QRect(11, 10, 182, 251));
    EXPECT_FALSE(container(cpu)->showsPlaceholder());
    EXPECT_TRUE(container(disk)->showsPlaceholder());
}

TEST_F(DashboardViewTest, PageDotsShowForTwoSecondsAfterEveryPageChange)
{
    EXPECT_TRUE(view->pageIndicatorShown());
    EXPECT_EQ(view->pageIndicator()->accessibleName(), QStringLiteral("Page 1 of 3"));
    time.advance(2000);
    EXPECT_FALSE(view->pageIndicatorShown());

    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    EXPECT_TRUE(view->pageIndicatorShown());
    EXPECT_EQ(view->pageIndicator()->accessibleName(), QStringLiteral("Page 3 of 3"));
    time.advance(1500);
    store->updatePreferences([](Preferences &p) { p.board = Board::focus; });
    time.advance(1500);
    EXPECT_TRUE(view->pageIndicatorShown());   // restarted by the second change
    time.advance(500);
    EXPECT_FALSE(view->pageIndicatorShown());
}

TEST_F(DashboardViewTest, ToastFollowsTheStore)
{
    EXPECT_FALSE(view->toast()->isVisible());
    store->notify(QStringLiteral("Focus complete. Time for a breather."));
    EXPECT_TRUE(view->toast()->isVisible());
    EXPECT_EQ(view->toast()->accessibleName(), QStringLiteral("Focus complete. Time for a breather."));
    EXPECT_EQ(view->toast()->geometry().bottom() + 1, 1080 - 26);
    time.advance(5000);
    EXPECT_FALSE(view->toast()->isVisible());
}

TEST_F(DashboardViewTest, DroppedTextSwapsOrReplacesWidgets)
{
    const auto sections = [&] { return store->preferences().widgets(Board::overview); };

    for (const QString &text : {QStringLiteral("vorn-widget:"), QStringLiteral("vorn-package:"),
                               QStringLiteral("vorn-package:missing"), QStringLiteral("something else"),
                               QString()})
        container(cpu)->handleDroppedText(text);
    EXPECT_EQ(shown().first(), cpu);

    container(cpu)->handleDroppedText(QStringLiteral("vorn-widget:") + gpu);
    EXPECT_EQ(shown().mid(0, 2), (QStringList{gpu, cpu}));

    // A package replaces the missing widget with a fresh instance of it.
    container(disk)->handleDroppedText(QStringLiteral("vorn-package:memory"));
    const QString placed = shown()[3];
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
    QDropEvent refused(inside, Qt::MoveAction, &noText, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData text;
    text.setText(QStringLiteral("vorn-widget:") + network);
    QDragEnterEvent enter(inside.toPoint(), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->targeted());
    QDropEvent drop(inside, Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(target->targeted());
    QCoreApplication::processEvents();   // handled after the drop returns
    EXPECT_EQ(shown().first(), network);
    EXPECT_EQ(shown().last(), cpu);
}

TEST_F(DashboardViewTest, AccessibilityActionsMoveOnePlace)
{
    const auto act = [&](const QString &raw, const QString &action) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(container(raw));
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        EXPECT_EQ(accessible->actionInterface()->actionNames(), (QStringList{"Move left", "Move right"}));
        accessible->actionInterface()->doAction(action);
    };
    const QStringList before = shown();
    act(cpu, QStringLiteral("Move left"));
    act(network, QStringLiteral("Move right"));
    EXPECT_EQ(shown(), before);
    act(cpu, QStringLiteral("Move right"));
    EXPECT_EQ(shown().mid(0, 2), (QStringList{gpu, cpu}));
}

TEST_F(DashboardViewTest, DropsOverAWidgetViewReachItsContainer)
{
    DropTakingViews views;
    WidgetContainerView container(*store, views, WidgetKind{cpu});
    QWidget *content = container.content();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(container.acceptDrops());
    EXPECT_FALSE(content->acceptDrops());
    for (QWidget *child : content->findChildren<QWidget *>())
        EXPECT_FALSE(child->acceptDrops());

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
    QWidget *before = container(cpu)->content();
    store->widgets().reload();
    QCoreApplication::processEvents();
    EXPECT_NE(container(cpu)->content(), before);
    EXPECT_FALSE(container(cpu)->showsPlaceholder());
}

TEST_F(DashboardViewTest, AWidgetsOwnDataDoesNotLayOutTheDashboardAgain)
{
    // Every lay-out raises the containers under the overlays again.
    struct RaiseCounter final : QObject {
        int raises = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            raises += event->type() == QEvent::ZOrderChange;
            return false;
        }
    } counter;
    container(cpu)->installEventFilter(&counter);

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
