#include "../FakeCommandRunner.h"
#include "../FakeHidDeviceBackend.h"
#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "platform/DisplayIdentity.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/DashboardWindow.h"
#include "shell/ui/PlacementScreens.h"
#include "support/PackageFixture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "touch/GestureMachine.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/TouchSurface.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QScreen>
#include <QWebEngineScript>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

class NoDisplays final : public DisplayIdentifier {
public:
    QList<ConnectedDisplay> connectedDisplays() const override { return {}; }
};

// Events as the running application's loop handles them, deferred
// deletions included (processEvents alone leaves those for a loop).
void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitFor(const std::function<bool()> &condition, int ms = test::conditionLimitMs)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        processEvents();
    return condition();
}

void pause(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        processEvents();
}

// The value of a script in the page, waiting for it.
QVariant evaluate(WebWidget *web, const QString &script)
{
    // Shared: an answer may come after the wait gave up.
    auto result = std::make_shared<std::optional<QVariant>>();
    web->page()->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant &value) { *result = value; });
    waitFor([&] { return result->has_value(); });
    return result->value_or(QVariant());
}

// A widget page with one touch control that records its activation.
const QByteArray controlPage = R"(<!doctype html>
<html><body style="margin:0">
<button id="go" data-vorn-control style="position:absolute; left:40px; top:60px; width:200px; height:120px">Go</button>
<div style="height:3000px"></div>
<script src="main.js"></script>
</body></html>)";

// Inline handlers are refused by the widget's content security policy.
const QByteArray controlScript = R"(document.getElementById("go").addEventListener("click", function () {
    window.activations = (window.activations || 0) + 1;
});
document.addEventListener("mousedown", function (event) {
    if (event.target === document.body || event.target === document.documentElement)
        window.pagePresses = (window.pagePresses || 0) + 1;
});)";

// The whole application on the offscreen platform, its first screen being
// the touch display, with direct touch reading a scripted HID device.
class TouchEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        QFile sdk(QStringLiteral(TAVLORA_RESOURCES_DIR "/WidgetSDK/vorn.js"));
        ASSERT_TRUE(sdk.open(QIODevice::ReadOnly));
        m_resources.write(QStringLiteral("WidgetSDK/vorn.js"), sdk.readAll());
        test::writePackage(m_resources, QStringLiteral("Widgets/cpu.vornwidget"), test::validManifest("cpu", "CPU"),
                           {{QStringLiteral("index.html"), controlPage}, {QStringLiteral("main.js"), controlScript}});
        for (const QString &id : {QStringLiteral("gpu"), QStringLiteral("memory")})
            test::writePackage(m_resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"),
                               test::validManifest(id, id.toUpper()));

        AppDelegate::Options options;
        options.arguments = {QStringLiteral("tavlora")};
        options.resources = m_resources.path();
        options.displays = &m_displays;
        options.screens = [this] {
            PlacementScreens screens = currentPlacementScreens(m_displays);
            screens.screens[0].displayID = 77;
            screens.screens[0].touchDisplay = true;
            return screens;
        };
        options.touchDependencies = [this](DirectTouchController::Dependencies &d) {
            auto hid = std::make_unique<test::FakeHidDeviceBackend>();
            hid->present = {{QStringLiteral("edge"), std::nullopt}};
            m_hid = hid.get();
            d.hid = std::move(hid);
            auto runner = std::make_unique<test::FakeCommandRunner>();
            runner->answers[QStringLiteral("is-active")] = {3};
            d.runner = std::move(runner);
            d.legacyLabel.clear();
        };
        m_app = std::make_unique<AppDelegate>(options);
        m_app->finishLaunching();
    }

    void TearDown() override
    {
        m_app.reset();
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    }

    // A panel report for a global point of the touch display.
    QByteArray reportAt(bool touching, QPointF global) const
    {
        const QRectF frame = QGuiApplication::screens().first()->geometry();
        const double u = (global.x() - frame.left()) / std::max(frame.width() - 1, 1.0);
        const double v = (global.y() - frame.top()) / std::max(frame.height() - 1, 1.0);
        return test::touchReport(touching, qRound(u * 16383), qRound(v * 9599));
    }

    void touch(bool touching, QPointF global) { ASSERT_TRUE(m_hid->deliver(QStringLiteral("edge"), reportAt(touching, global))); }

    // A stroke from one global point to another in equal steps.
    void stroke(QPointF from, QPointF to, int steps, int stepMs)
    {
        touch(true, from);
        for (int i = 1; i <= steps; ++i) {
            pause(stepMs);
            touch(true, from + (to - from) * (double(i) / steps));
        }
        touch(false, to);
    }

    QList<TouchRegion> dashboardRegions() const
    {
        const auto registration = m_app->touchSurfaces()->registration(m_app->dashboardSurface()->id());
        return registration ? registration->regions : QList<TouchRegion>{};
    }

    QPointF globalCentre(const QRectF &surfaceFrame) const
    {
        return m_app->dashboardView()->mapToGlobal(surfaceFrame.center());
    }

    test::TempDir m_data;
    test::TempDir m_resources;
    NoDisplays m_displays;
    QByteArray m_previousDataHome;
    test::FakeHidDeviceBackend *m_hid = nullptr;
    std::unique_ptr<AppDelegate> m_app;
};

TEST_F(TouchEndToEndTest, TapsAWebControlSwipesToTheNextPageAndSwapsTwoWidgets)
{
    ASSERT_TRUE(waitFor([&] { return m_app->touch()->isRunning(); }));
    ASSERT_TRUE(m_app->dashboardWindow()->isFullScreen());
    VornStore &store = *m_app->store();

    // The page declares its control; the dashboard surface receives it.
    std::optional<TouchRegion> control;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const TouchRegion &region : dashboardRegions()) {
                if (region.id.startsWith(QStringLiteral("web-cpu@")))
                    control = region;
            }
            return control.has_value();
        },
        60000));
    EXPECT_TRUE(control->enabled);

    // 1. A tap on the control activates it in the page.
    const QPointF tapPoint = globalCentre(control->frame);
    touch(true, tapPoint);
    pause(50);
    touch(false, tapPoint);
    WebWidget *web = nullptr;
    for (WidgetContainerView *container : m_app->dashboardView()->containers()) {
        if (container->widget().packageID() == QStringLiteral("cpu"))
            web = qobject_cast<WebWidget *>(container->content());
    }
    ASSERT_NE(web, nullptr);
    const auto activations = [&] { return evaluate(web, QStringLiteral("window.activations || 0")).toInt(); };
    const auto presses = [&] { return evaluate(web, QStringLiteral("window.pagePresses || 0")).toInt(); };
    ASSERT_TRUE(waitFor([&] { return activations() == 1; }));

    // A tap beside the control becomes a click that the page itself sees.
    const QPointF beside = tapPoint + QPointF(control->frame.width(), 0);
    touch(true, beside);
    pause(50);
    touch(false, beside);
    ASSERT_TRUE(waitFor([&] { return presses() == 1; }));
    EXPECT_EQ(activations(), 1);

    // A slow upward drag beside the control scrolls the page.
    stroke(beside, beside - QPointF(0, 60), 6, 30);
    ASSERT_TRUE(waitFor([&] { return evaluate(web, QStringLiteral("window.scrollY")).toDouble() > 0; }));
    EXPECT_EQ(presses(), 1);   // a scroll is no click

    // 2. A quick swipe to the left shows the next page.
    const QList<Board> pages = store.pages();
    ASSERT_GE(pages.size(), 2);
    const Board first = store.preferences().board;
    const qsizetype index = pages.indexOf(first);
    const QRectF dashboard(m_app->dashboardView()->mapToGlobal(QPointF(0, 0)),
                           QSizeF(m_app->dashboardView()->size()));
    const QPointF swipeFrom(dashboard.left() + dashboard.width() * 0.8, dashboard.center().y());
    stroke(swipeFrom, swipeFrom - QPointF(dashboard.width() * 0.5, 0), 4, 20);
    ASSERT_TRUE(waitFor([&] { return store.preferences().board != first; }));
    EXPECT_EQ(store.preferences().board, pages[(index + 1) % pages.size()]);

    // 3. A long press on one widget and a drag onto another swaps them. Once
    // the page changed, every draggable region is one of the new page's.
    const Board shownBoard = store.preferences().board;
    const QList<WidgetKind> before = store.preferences().widgets(shownBoard);
    QList<TouchRegion> widgets;
    ASSERT_TRUE(waitFor([&] {
        // Regions taken while the new page slides in would be off by the slide.
        const QParallelAnimationGroup *motion = m_app->dashboardView()->motion();
        if (motion && motion->state() == QAbstractAnimation::Running)
            return false;
        widgets.clear();
        for (const TouchRegion &region : dashboardRegions()) {
            if (!region.dragItem)
                continue;
            if (!before.contains(*region.dragItem))
                return false;   // still the previous page's
            widgets.append(region);
        }
        return widgets.size() >= 2;
    })) << [&] {
        QStringList text{QStringLiteral("shown:")};
        for (const WidgetKind &kind : before)
            text << kind.rawValue;
        text << QStringLiteral("regions:");
        for (const TouchRegion &region : dashboardRegions())
            text << region.id + (region.dragItem ? u'=' + region.dragItem->rawValue : QString());
        return text.join(u' ').toStdString();
    }();
    const WidgetKind dragged = *widgets[0].dragItem;
    const WidgetKind target = *widgets[1].dragItem;
    ASSERT_NE(dragged, target);
    const qsizetype draggedIndex = before.indexOf(dragged);
    const qsizetype targetIndex = before.indexOf(target);
    ASSERT_GE(draggedIndex, 0);
    ASSERT_GE(targetIndex, 0);
    const QPointF from = globalCentre(widgets[0].frame);
    const QPointF to = globalCentre(widgets[1].frame);
    touch(true, from);
    ASSERT_TRUE(waitFor([&] { return m_app->gestures()->draggingWidget() == dragged; }));
    // The overlay shows the dragged widget's label while it moves.
    touch(true, (from + to) / 2);
    touch(true, to);
    const auto shown = m_app->dashboardSurface()->overlay()->shownFeedback();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->dragLabel.has_value());
    // The target's region as the gesture saw it: on a loaded machine a late
    // geometry event can publish it again after it was first read above.
    std::optional<QRectF> targetFrame;
    for (const TouchRegion &region : dashboardRegions()) {
        if (region.dragItem == target)
            targetFrame = region.frame;
    }
    EXPECT_EQ(shown->dropFrame, targetFrame);
    touch(false, to);

    QList<WidgetKind> expected = before;
    expected.swapItemsAt(draggedIndex, targetIndex);
    ASSERT_NE(expected, before);
    EXPECT_EQ(store.preferences().board, shownBoard);
    const QList<WidgetKind> after = store.preferences().widgets(shownBoard);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(after.indexOf(dragged), targetIndex);
    EXPECT_EQ(after.indexOf(target), draggedIndex);
    EXPECT_FALSE(m_app->gestures()->draggingWidget().has_value());
}

} // namespace
} // namespace tavlora
