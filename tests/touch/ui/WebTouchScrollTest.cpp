/*
 * Checks that a touch drag scrolls the scrollable element under the finger of a web widget at two
 * canvas zooms, and that a web widget made after a touch surface started still publishes controls
 * it declares later. The zoom fixture loads a two-column page into a WebWidget, applies the zoom
 * and waits until the page's CSS width agrees with it. Each drag is fed through a TouchScroller on
 * manual time, and the scroll offsets are read back through page scripts. The second test wires a
 * registry, gesture machine and surface by hand, then adds a control to a loaded page.
 */
#include "touch/GestureMachine.h"
#include "touch/TouchScroller.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/TouchSurface.h"
#include "../TouchFakes.h"
#include "support/PageScript.h"
#include "support/ManualTime.h"
#include "support/PackageFixture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <cmath>

namespace tavlora {
namespace {

// Generous: on a loaded machine the engine's answers can take many seconds.
bool waitFor(const std::function<bool()> &condition, int ms = test::conditionLimitMs)
{
    // The condition is checked once more after the deadline, so a condition first met on the final
    // pass still counts as success.
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

QVariant evaluate(WebWidget &web, const QString &script)
{
    return test::runScript(*web.page(), script);
}

// Widget services that do nothing: the snapshot carries only the API version and the instance key,
// integrations complete successfully at once, and actions return an empty success.
class NoServices final : public WidgetServices {
public:
    QJsonObject snapshot(const WidgetManifest &, const QString &instanceKey) override
    {
        return QJsonObject{{"apiVersion", 1}, {"instanceID", instanceKey}};
    }
    QString integrationPermission(const QString &) const override { return {}; }
    void performIntegration(const QString &, const QJsonObject &, const QString &, Completion done) override
    {
        done(Result<void>());
    }
    Result<void> performAction(const QString &, const QJsonObject &, const WidgetManifest &, const QString &) override
    {
        return {};
    }
    bool directTouchEnabled() const override { return true; }
};

// Two columns side by side, each scrolling on its own; the page itself does not scroll.
const QByteArray columnsPage = R"(<!doctype html>
<html><body style="margin:0; overflow:hidden">
<div id="left" style="position:absolute; left:0; top:0; width:50%; height:100%; overflow-y:auto">
<div style="height:20000px"></div></div>
<div id="right" style="position:absolute; left:50%; top:0; width:50%; height:100%; overflow-y:auto">
<div style="height:20000px"></div></div>
</body></html>)";

// The dashboard zooms a page with its canvas: 2560 / 1920 on the panel, and
// down to 800 / 1920 in a small window preview.
class WebTouchScrollTest : public ::testing::TestWithParam<double> {
protected:
    // The SDK script is copied next to the package so that the widget can be given its directory.
    // The fixture waits for both the SDK object and the right column before it sets the zoom.
    void SetUp() override
    {
        QFile sdk(QStringLiteral(TAVLORA_RESOURCES_DIR "/WidgetSDK/vorn.js"));
        ASSERT_TRUE(sdk.open(QIODevice::ReadOnly));
        m_dir.write(QStringLiteral("WidgetSDK/vorn.js"), sdk.readAll());
        const QString root = test::writePackage(m_dir, QStringLiteral("columns.vornwidget"),
                                                test::validManifest("columns", "Columns"),
                                                {{QStringLiteral("index.html"), columnsPage}});
        m_web = std::make_unique<WebWidget>(WidgetPackage::read(root, false).value(),
                                            m_dir.file(QStringLiteral("WidgetSDK")), std::nullopt, m_services);
        m_web->setGeometry(0, 0, 800, 400);
        m_web->show();
        ASSERT_TRUE(waitFor([&] {
            return evaluate(*m_web, QStringLiteral("!!(window.Vorn && document.getElementById('right'))")).toBool();
        }));
        // Zoom is applied only once the page exists. The CSS width expected for an 800-pixel view
        // is 600 at 2560/1920 and 1920 at 800/1920, within two pixels of rounding.
        m_web->page()->setZoomFactor(zoom());
        const int cssWidth = int(std::lround(m_web->width() / zoom()));
        ASSERT_TRUE(waitFor([&] {
            return std::abs(evaluate(*m_web, QStringLiteral("window.innerWidth")).toInt() - cssWidth) <= 2;
        })) << evaluate(*m_web, QStringLiteral("window.innerWidth")).toInt() << " vs " << cssWidth;
    }

    double zoom() const { return GetParam(); }

    // Where each column and the page stand, in view pixels.
    QList<double> offsets()
    {
        // The offsets come in the order left column, right column, page. Scripts report CSS
        // pixels, and multiplying by the zoom turns them into view pixels, the unit the finger
        // moves in.
        const QVariantList values = evaluate(*m_web, QStringLiteral(
            "[document.getElementById('left').scrollTop, document.getElementById('right').scrollTop,"
            " document.scrollingElement.scrollTop]")).toList();
        QList<double> pixels;
        for (const QVariant &value : values)
            pixels << value.toDouble() * zoom();
        return pixels;
    }

    // A finger at a point of the view moving up by `distance` view pixels,
    // in small steps as the touch reports come.
    void dragUp(QPointF viewPoint, double distance)
    {
        // Each drag gets its own clock and scroller, so no momentum or state from an earlier drag
        // carries over.
        test::ManualTime time;
        TouchScroller scroller(time);
        scroller.begin({nullptr, m_web->scrollTarget()}, 0);
        // The finger advances in 4-pixel steps, and the loop ends at the first step reaching the
        // distance: 60 takes exactly 15 steps. The last step argument grows by one for each pixel
        // moved.
        const double stepLength = 4;
        double moved = 0;
        while (moved < distance) {
            moved += stepLength;
            const QPointF finger = viewPoint - QPointF(0, moved);
            scroller.step(moved + 20, 0, -(moved + 20), -stepLength, m_web->mapToGlobal(finger), qint64(moved));
        }
    }

    test::TempDir m_dir;
    NoServices m_services;
    std::unique_ptr<WebWidget> m_web;
};

TEST_P(WebTouchScrollTest, TheColumnUnderTheFingerMovesByTheFingersDistance)
{
    // On the 800 by 400 view, the share (0.55, 0.2) is the point (440, 80), which lies just past
    // the column boundary at 400 and so falls in the right column.
    const struct {
        QPointF point;   // share of the view's width and height
        int column;
    } cases[] = {
        {{0.3, 0.9}, 0},     // left column, bottom quarter
        {{0.9, 0.9}, 1},     // right quarter, bottom quarter
        {{0.55, 0.2}, 1},    // just right of the middle
    };
    // Expected offsets accumulate across cases because each drag starts where the last one left
    // the columns. The page entry stays 0, since the body hides its overflow.
    QList<double> expected{0, 0, 0};
    for (const auto &c : cases) {
        const QPointF point(c.point.x() * m_web->width(), c.point.y() * m_web->height());
        dragUp(point, 60);
        expected[c.column] += 60;
        // A failure reports the zoom, the point and the offset actually reached.
        ASSERT_TRUE(waitFor([&] { return std::abs(offsets()[c.column] - expected[c.column]) <= 2; }))
            << "zoom " << zoom() << " at " << c.point.x() << "," << c.point.y() << ": " << offsets()[c.column];
        const QList<double> now = offsets();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(now[i], expected[i], 2) << "zoom " << zoom() << " index " << i;
    }
}

// The two zooms are the panel's canvas scale and the smallest window-preview scale, as the
// fixture's comment gives them.
INSTANTIATE_TEST_SUITE_P(CanvasZoom, WebTouchScrollTest, ::testing::Values(2560.0 / 1920.0, 800.0 / 1920.0));

// The dashboard makes its first views only after its window shows, and a
// page declares its controls whenever it likes: a control declared once
// nothing else on the surface moves still reaches the registry.
TEST(WebTouchSurface, AWebWidgetMadeAfterTheSurfaceStartedPublishesItsLaterControls)
{
    test::TempDir dir;
    QFile sdk(QStringLiteral(TAVLORA_RESOURCES_DIR "/WidgetSDK/vorn.js"));
    ASSERT_TRUE(sdk.open(QIODevice::ReadOnly));
    dir.write(QStringLiteral("WidgetSDK/vorn.js"), sdk.readAll());
    const QString root = test::writePackage(dir, QStringLiteral("late.vornwidget"), test::validManifest("late", "Late"),
                                            {{QStringLiteral("index.html"), "<!doctype html><p>Late</p>"}});
    test::ManualTime time;
    TouchSurfaceRegistry registry;
    test::FakeDesktop desktop;
    test::FakeActions actions;
    GestureMachine gestures(time, time, registry, desktop, actions);
    QWidget window;
    window.setGeometry(0, 0, 800, 400);
    // The surface exists and its window is shown before the web widget is made, which is the order
    // the test is about.
    auto *surface = new TouchSurface(&window, true, registry, gestures, [] { return QColor(Qt::red); });
    window.show();

    NoServices services;
    auto *web = new WebWidget(WidgetPackage::read(root, false).value(), dir.file(QStringLiteral("WidgetSDK")),
                              std::nullopt, services, &window);
    web->setGeometry(0, 0, 400, 300);
    web->show();
    ASSERT_TRUE(waitFor([&] { return evaluate(*web, QStringLiteral("!!window.Vorn")).toBool(); }));
    const auto published = [&] {
        const auto registration = registry.registration(surface->id());
        if (!registration)
            return false;
        for (const TouchRegion &region : registration->regions) {
            if (region.id.startsWith(QStringLiteral("web-late")))
                return true;
        }
        return false;
    };
    // The page has no control yet, so no region with the widget's prefix can be registered.
    EXPECT_FALSE(published());

    // The control is added only after the SDK has loaded, so it is declared after everything else
    // on the surface has settled.
    evaluate(*web, QStringLiteral("var b = document.createElement('button'); b.setAttribute('data-vorn-control', '');"
                                  "b.textContent = 'Go'; document.body.appendChild(b); true"));
    EXPECT_TRUE(waitFor(published));
}

} // namespace
} // namespace tavlora
