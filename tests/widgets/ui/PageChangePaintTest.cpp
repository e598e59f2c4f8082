#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "support/ManualTime.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/XvfbRun.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WebWidget.h"

#include "IncludedWidgetsDashboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QProcess>
#include <QQuickWidget>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace tavlora {
namespace {

const char *childVariable = "TAVLORA_PAINT_CHECK_UNDER_X";

// Text on a tile: enough pixels that differ from the tile's most common
// colour. A tile that never painted is one flat colour.
bool showsContent(const QImage &tile)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < tile.height(); y += 2)
        for (int x = 0; x < tile.width(); x += 2)
            ++counts[tile.pixel(x, y) & 0xf0f0f0];
    int most = 0;
    int total = 0;
    for (int n : std::as_const(counts)) {
        most = std::max(most, n);
        total += n;
    }
    return total > 0 && total - most >= total / 200;
}

QImage onScreen(const QWidget &widget)
{
    const QPoint origin = widget.mapToGlobal(QPoint());
    // Inside the rounded corners and the outline.
    const QRect area = QRect(origin, widget.size()).adjusted(12, 12, -12, -12);
    return widget.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Runs in a child process on the X server the parent started.
void checkEveryPageChange()
{
    test::IncludedWidgetsDashboard dashboard;
    VornStore &store = dashboard.store;
    DashboardView &view = dashboard.view;
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible() && view.windowHandle()->isExposed(); }));

    // The first page as a person sees it.
    const bool firstPainted = test::waitUntil([&] {
        for (WidgetContainerView *c : view.containers()) {
            if (qobject_cast<WebWidget *>(c->content()) && !showsContent(onScreen(*c)))
                return false;
        }
        return true;
    }, 30'000);
    EXPECT_TRUE(firstPainted);
    const QPoint origin = view.mapToGlobal(QPoint());
    view.screen()
        ->grabWindow(0, origin.x(), origin.y(), view.width(), view.height())
        .save(test::screenshotPath(QStringLiteral("page-change-first-page.png")));

    const QList<Board> pages = store.pages();
    ASSERT_GE(pages.size(), 2);
    for (int change = 0; change < 20; ++change) {
        const Board board = pages[(change + 1) % pages.size()];
        SCOPED_TRACE(QStringLiteral("change %1 to %2").arg(change + 1).arg(rawValue(board)).toStdString());
        store.updatePreferences([&](Preferences &p) { p.board = board; });
        // The first showing of a page loads it; once loaded it paints, where
        // a page that stays blank never does.
        ASSERT_TRUE(test::waitUntil([&] {
            for (WidgetContainerView *c : view.containers()) {
                auto *web = qobject_cast<WebWidget *>(c->content());
                if (web && !web->coordinator().isReady())
                    return false;
            }
            return true;
        }, 30'000));
        for (WidgetContainerView *c : view.containers()) {
            if (!qobject_cast<WebWidget *>(c->content()))
                continue;
            const bool painted = test::waitUntil([&] { return showsContent(onScreen(*c)); });
            EXPECT_TRUE(painted) << c->widget().rawValue.toStdString() << " stayed blank";
        }
    }
}

const char *applicationEngineChild = "TAVLORA_PAINT_CHECK_APPLICATION_ENGINE";

// The part of a window's picture where a widget lies, inside its rounded
// corners and outline. `frame` is in the window's coordinates.
QImage tileOf(const QImage &window, const QRect &frame)
{
    return window.copy(frame.adjusted(12, 12, -12, -12));
}

bool everyTileShowsContent(const QImage &window, const QList<QRect> &frames)
{
    for (const QRect &frame : frames) {
        if (!showsContent(tileOf(window, frame)))
            return false;
    }
    return true;
}

QList<QRect> webWidgetFrames(const DashboardView &view)
{
    QList<QRect> frames;
    for (WidgetContainerView *c : view.containers()) {
        if (qobject_cast<WebWidget *>(c->content()))
            frames.append(c->geometry());
    }
    return frames;
}

// For a failure: each web tile's widget, whether its page is ready, whether
// its view counts as drawn, what its own picture holds and what the screen
// shows.
std::string describeTiles(const DashboardView &view, const QImage &picture)
{
    QString text = view.waitingForPage() ? QStringLiteral("waiting for the page;") : QString();
    for (WidgetContainerView *c : view.containers()) {
        auto *web = qobject_cast<WebWidget *>(c->content());
        if (!web)
            continue;
        auto *quick = web->findChild<QQuickWidget *>();
        text += QStringLiteral(" %1: %2, %3, %4, %5, %6;")
                    .arg(c->widget().rawValue,
                         web->coordinator().isReady() ? QStringLiteral("ready") : QStringLiteral("not ready"),
                         web->presented() ? QStringLiteral("drawn") : QStringLiteral("not drawn"),
                         !quick ? QStringLiteral("no drawing widget")
                         : !quick->isVisible()
                             ? QStringLiteral("drawing widget hidden")
                             : (showsContent(quick->grab().toImage()) ? QStringLiteral("its picture drawn")
                                                                      : QStringLiteral("its picture blank")),
                         web->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden"),
                         showsContent(tileOf(picture, c->geometry())) ? QStringLiteral("on screen")
                                                                      : QStringLiteral("blank on screen"));
    }
    return text.toStdString();
}

QImage windowPicture(const QWidget &window)
{
    const QPoint origin = window.mapToGlobal(QPoint());
    return window.screen()->grabWindow(0, origin.x(), origin.y(), window.width(), window.height()).toImage();
}

// `check` at most every `intervalMs`, its last answer in between. Reading
// the screen back takes long on a loaded machine: done on every turn of the
// event loop it leaves the engine's own work there no room, and new pages
// stop loading.
std::function<bool()> atMostEvery(int intervalMs, std::function<bool()> check)
{
    return [intervalMs, check = std::move(check), last = QElapsedTimer(), answer = false]() mutable {
        if (last.isValid() && !last.hasExpired(intervalMs))
            return answer;
        last.start();
        answer = check();
        return answer;
    };
}

// Twelve widgets of the included packages, instances of their own.
PageLayout twelveWidgets()
{
    const QStringList packages = {"cpu",   "gpu",   "memory", "disk",  "network", "machine",
                                  "pulse", "notes", "timer",  "today", "agenda",  "shortcuts"};
    PageLayout layout;
    for (int i = 0; i < packages.size(); ++i) {
        WidgetSection section;
        section.id = QString::number(i + 1);
        section.widget = WidgetKind::instance(packages[i]);
        section.x = (i % 6) / 6.0;
        section.y = (i / 6) / 2.0;
        section.width = 1 / 6.0;
        section.height = 0.5;
        layout.sections.append(section);
    }
    return layout;
}

constexpr int pictureIntervalMs = 200;
// With every core busy, a page never shown before can take more than a
// minute to load.
constexpr int pageLoadLimitMs = 180'000;

// Runs in a child process on the X server the parent started, with the
// engine set up as the application sets it up (as root here: the sandbox
// switch is the application's own).
void checkPagesOnTheApplicationsEngine()
{
    test::IncludedWidgetsDashboard dashboard;
    VornStore &store = dashboard.store;
    DashboardView &view = dashboard.view;
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible() && view.windowHandle()->isExposed(); }));
    // A fourth page of twelve widgets, never shown before its first change.
    const std::optional<Board> twelve = store.addPage();
    ASSERT_TRUE(twelve);
    store.setLayout(twelveWidgets(), *twelve);
    store.updatePreferences([](Preferences &p) { p.board = Board::overview; });

    // Every widget of the first page draws after start.
    EXPECT_TRUE(test::waitUntil(atMostEvery(pictureIntervalMs, [&] {
        return everyTileShowsContent(windowPicture(view), webWidgetFrames(view));
    }), pageLoadLimitMs)) << "the first page did not draw";

    const QList<Board> pages = store.pages();
    ASSERT_GE(pages.size(), 4);
    for (int change = 0; change < 20; ++change) {
        const Board board = pages[(change + 1) % pages.size()];
        SCOPED_TRACE(QStringLiteral("change %1 to %2").arg(change + 1).arg(rawValue(board)).toStdString());
        const QList<QRect> before = webWidgetFrames(view);
        store.updatePreferences([&](Preferences &p) { p.board = board; });
        // Until the new page is on screen whole, every picture shows the old
        // page whole or the new one whole. Pictures taken while the new page
        // slides in are not judged: the screen lags the containers' frames.
        int partial = 0;
        int pictures = 0;
        const bool settled = test::waitUntil(atMostEvery(pictureIntervalMs, [&] {
            const bool sliding = view.motion()->state() == QAbstractAnimation::Running;
            const QImage picture = windowPicture(view);
            const QList<QRect> now = webWidgetFrames(view);
            const bool newWhole = everyTileShowsContent(picture, now);
            if (!sliding) {
                ++pictures;
                if (!newWhole && !everyTileShowsContent(picture, before) && partial++ == 0) {
                    picture.save(test::screenshotPath(QStringLiteral("page-change-%1-partly.png").arg(change + 1)));
                    ADD_FAILURE() << "partly drawn:" << describeTiles(view, picture);
                }
            }
            return !view.waitingForPage() && !sliding && newWhole;
        }), pageLoadLimitMs);
        if (!settled) {
            const QImage picture = windowPicture(view);
            picture.save(test::screenshotPath(QStringLiteral("page-change-%1.png").arg(change + 1)));
            ADD_FAILURE() << "the new page did not draw whole:" << describeTiles(view, picture);
        }
        EXPECT_EQ(partial, 0) << partial << " of " << pictures << " pictures showed a partly drawn page";
    }
}

} // namespace

TEST(WebViewRendering, SoftwareWhenTheEngineRunsWithoutGpu)
{
    const struct {
        const char *flags;
        QStringList arguments;
        bool software;
    } cases[] = {
        {"", {}, false},
        {"--disable-gpu", {}, true},
        {"--no-sandbox  --disable-gpu --foo", {}, true},
        {"--disable-gpu-compositing", {}, false},
        {"", {QStringLiteral("--disable-gpu")}, true},
        {"", {QStringLiteral("--preview")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(webEngineRendersInSoftware(c.flags, c.arguments), c.software);
    }
}

TEST(WebViewRendering, ThePathFollowsWhatOpenGLReallyDoesUnlessTheUserChose)
{
    const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const QString radeon = QStringLiteral("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)");
    const struct {
        const char *what;
        QByteArray backend;
        QByteArray flags;
        std::optional<QString> renderer;
        bool asked;
        bool software;
        bool setBackend;
        bool disableGpu;
    } cases[] = {
        {"Mesa's llvmpipe", "", "", llvmpipe, true, true, true, true},
        {"softpipe", "", "--no-sandbox", QStringLiteral("softpipe"), true, true, true, true},
        {"no OpenGL at all", "", "", std::nullopt, true, true, true, true},
        {"a real GPU", "", "", radeon, true, false, false, false},
        {"the user's --disable-gpu", "", "--disable-gpu", radeon, false, true, true, false},
        {"the user's Qt Quick back end is kept", "opengl", "", llvmpipe, true, true, false, true},
        {"the user's software back end on a GPU", "software", "", radeon, true, false, false, false},
        {"the user's engine GPU flags", "", "--ignore-gpu-blocklist", llvmpipe, false, false, false, false},
        {"the user's GL implementation", "", "--use-gl=egl", llvmpipe, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        const WebViewRenderingChoice choice = webViewRenderingFor(c.backend, c.flags, {}, [&] {
            asked = true;
            return c.renderer;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(choice.software, c.software);
        EXPECT_EQ(choice.setQuickBackend, c.setBackend);
        EXPECT_EQ(choice.addDisableGpu, c.disableGpu);
        EXPECT_FALSE(choice.reason.isEmpty());
    }
    EXPECT_EQ(webViewRenderingFor("", "", {}, [&] { return std::optional<QString>(llvmpipe); }).reason,
              QStringLiteral("Web views draw in software: OpenGL itself draws in software "
                             "(llvmpipe (LLVM 15.0.6, 256 bits))."));
}

namespace {

// Runs `test` of this program again in a child on a private Xvfb, with
// `childEnvironment` set, and expects it to pass. Without a
// display server the test is skipped.
void runOnPrivateXServer(const char *test, const QStringList &childEnvironment, bool applicationEngine)
{
    QProcess server;
    const std::optional<QString> display = test::startXvfb(server, QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display) << "Xvfb did not start";

    test::TempDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), *display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const QString &variable : childEnvironment)
        environment.insert(variable, QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));   // the child chooses as the application does
    if (applicationEngine) {
        // Nothing of the test environment's engine settings: the child
        // starts the engine as the application does.
        environment.insert(QStringLiteral("TAVLORA_TEST_APPLICATION_ENGINE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    }
    QProcess check;
    check.setProcessEnvironment(environment);
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    ASSERT_TRUE(check.waitForStarted());
    const bool ended = test::waitUntil([&] { return check.state() == QProcess::NotRunning; }, 1'100'000);
    const QString output = QString::fromUtf8(check.readAll());
    if (!ended)
        check.kill();
    server.terminate();
    server.waitForFinished(5'000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace

TEST(PageChangePaint, EveryWidgetShowsItsPageAfterEachPageChange)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        checkEveryPageChange();
        return;
    }
    // Real pixels need a real X server; the software rendering of
    // --disable-gpu from the test environment.
    runOnPrivateXServer("PageChangePaint.EveryWidgetShowsItsPageAfterEachPageChange",
                        {QString::fromLatin1(childVariable)}, false);
}

// Twenty page changes on a loaded machine take longer than a test program's
// time-out: ctest runs it on its own (tests/CMakeLists.txt).
TEST(PageChangePaint, TheApplicationsOwnEngineSettingsShowWholePagesOnlyUnderX)
{
    if (qEnvironmentVariableIsSet(applicationEngineChild)) {
        checkPagesOnTheApplicationsEngine();
        return;
    }
    runOnPrivateXServer("PageChangePaint.TheApplicationsOwnEngineSettingsShowWholePagesOnlyUnderX",
                        {QString::fromLatin1(applicationEngineChild)}, true);
}

} // namespace tavlora
