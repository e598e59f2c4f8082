// A page change on a dashboard of twelve included widgets per page, under X,
// from the key that asks for it (Ctrl+1 or Ctrl+2, sent through the X
// server as a keyboard would) until the last frame of it reaches the screen,
// slide included: a thread with a connection of its own reads the window
// back from the server whenever something is drawn there and notes when
// its pixels changed. The change is over once every view of the new page
// has presented, nothing covers it, its slide has ended and the screen has
// stayed still for a second; the time is that of the last change seen.
// Once for a page shown before (its views are kept) and once for a page
// never shown (views made anew).
// Counters: "firstFrameMs", when the screen first changed; "presentedMs",
// when the last view presented its frame; "slideEndMs", when the slide
// ended. A change that never comes, a key that changes no page, or a page
// whose tiles show no drawn widget at the end fails the benchmark.
// "plainViewsShownAgain" is the engine's own floor on this machine: twelve
// plain web views hidden and shown again, until each has presented a frame.

#include "RunUntil.h"
#include "ScreenWatch.h"

#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "dashboard/ui/WidgetViewCache.h"
#include "widgets/ui/WebViewFrameWatch.h"
#include "widgets/ui/WebWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QParallelAnimationGroup>
#include <QSet>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace tavlora;
using tavlora::bench::Moment;
using tavlora::bench::ScreenWatch;

namespace {

const QStringList packages = {QStringLiteral("cpu"),    QStringLiteral("gpu"),      QStringLiteral("memory"),
                               QStringLiteral("disk"),   QStringLiteral("network"),  QStringLiteral("machine"),
                               QStringLiteral("pulse"),  QStringLiteral("notes"),    QStringLiteral("timer"),
                               QStringLiteral("today"),  QStringLiteral("agenda"),   QStringLiteral("shortcuts")};

// Twelve widgets in two rows of six, instances of their own on each page.
PageLayout twelveWidgets()
{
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

bool everyViewPresented(const DashboardView &view)
{
    for (WidgetContainerView *container : view.containers()) {
        auto *web = qobject_cast<WebWidget *>(container ? container->content() : nullptr);
        if (web && !web->presented())
            return false;
    }
    return true;
}

bool sliding(const DashboardView &view)
{
    return view.motion()->state() == QAbstractAnimation::Running;
}

double msSince(Moment start, Moment end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

using bench::runUntil;

// The screen is still this long before a change counts as over.
constexpr int stillMs = 1000;
// With every core busy, twelve pages never shown can take a minute to load.
constexpr int pageLimitMs = 180'000;

int presentedViews(const DashboardView &view)
{
    int presented = 0;
    for (WidgetContainerView *container : view.containers()) {
        auto *web = qobject_cast<WebWidget *>(container ? container->content() : nullptr);
        presented += !web || web->presented();
    }
    return presented;
}

// Where a change that did not settle stands.
std::string standing(const DashboardView &view, const ScreenWatch &watch, Moment key)
{
    const std::vector<Moment> changes = watch.changes();
    return QStringLiteral("%1 of %2 views presented%3%4; %5 changes on screen, the last %6 ms after the key")
        .arg(presentedViews(view))
        .arg(view.containers().size())
        .arg(view.waitingForPage() ? QStringLiteral(", the old page still covering") : QString())
        .arg(sliding(view) ? QStringLiteral(", sliding") : QString())
        .arg(changes.size())
        .arg(changes.empty() ? 0.0 : msSince(key, changes.back()), 0, 'f', 0)
        .toStdString();
}

struct ChangeTimes {
    bool done = false;
    double presentedMs = 0;
    double slideEndMs = 0;
};

// Runs events until the page is on screen whole and still; notes when the
// last view presented and when the slide ended, from `key`.
ChangeTimes waitUntilShown(const DashboardView &view, const ScreenWatch &watch, Moment key)
{
    ChangeTimes times;
    std::optional<Moment> presented, slideEnd;
    bool slid = false;
    times.done = runUntil([&] {
        const Moment now = std::chrono::steady_clock::now();
        if (!presented && everyViewPresented(view))
            presented = now;
        slid = slid || sliding(view);
        if (!slideEnd && slid && !sliding(view))
            slideEnd = now;
        const bool settled = presented && !view.waitingForPage() && !sliding(view) && (slideEnd || !slid);
        const Moment last = watch.lastChange().value_or(key);
        return settled && msSince(std::max(last, key), now) >= stillMs;
    }, pageLimitMs);
    times.presentedMs = presented ? msSince(key, *presented) : 0;
    times.slideEndMs = slideEnd ? msSince(key, *slideEnd) : 0;
    return times;
}

// How many tiles on screen show no drawn page: one flat colour or two.
int blankTiles(const QImage &screen, const DashboardView &view)
{
    int blank = 0;
    for (WidgetContainerView *container : view.containers()) {
        const QRect tile = container->geometry().adjusted(8, 8, -8, -8);
        QSet<QRgb> colours;
        for (int y = tile.top(); y <= tile.bottom() && colours.size() < 3; y += 2)
            for (int x = tile.left(); x <= tile.right() && colours.size() < 3; x += 2)
                colours.insert(screen.pixel(x, y));
        blank += colours.size() < 3;
    }
    return blank;
}

// The app's own clock and scheduler: the dashboard's deadlines and the page
// dots run as they do there (the store's one-second timer is off).
struct Dashboard {
    QTemporaryDir folder;
    SystemClock clock;
    QtScheduler scheduler;
    std::unique_ptr<VornStore> store;
    std::unique_ptr<WebWidgetViewFactory> factory;
    std::unique_ptr<DashboardView> view;

    Dashboard()
    {
        VornStore::Setup setup;
        setup.directory = folder.filePath(QStringLiteral("Vorn"));
        setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
        setup.clock = &clock;
        setup.scheduler = &scheduler;
        setup.startTimer = false;
        store = std::make_unique<VornStore>(std::move(setup));
        factory = std::make_unique<WebWidgetViewFactory>(*store, nullptr);
        view = std::make_unique<DashboardView>(*store, *factory, scheduler, nullptr);
        store->setLayout(twelveWidgets(), Board::overview);
        store->setLayout(twelveWidgets(), Board::system);
        // The View menu's keys for the first two pages, as the app has them.
        for (const auto &[key, board] : {std::pair{"Ctrl+1", Board::overview}, std::pair{"Ctrl+3", Board::system}}) {
            auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key)), view.get());
            QObject::connect(shortcut, &QShortcut::activated, view.get(), [this, board = board] {
                store->updatePreferences([&](Preferences &p) { p.board = board; });
            });
        }
        view->setGeometry(0, 0, 1920, 540);
        view->show();
        view->activateWindow();
    }

    ~Dashboard()
    {
        view->viewCache().clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QRect onScreen() const { return QRect(view->mapToGlobal(QPoint(0, 0)), view->size()); }
};

void pageChange(benchmark::State &state, bool shownBefore)
{
    Dashboard dashboard;
    DashboardView &view = *dashboard.view;
    ScreenWatch watch;
    if (!watch.ok()) {
        state.SkipWithError("no X server with the Damage and XTEST extensions");
        return;
    }
    if (!runUntil([&] { return QGuiApplication::focusWindow() == view.windowHandle(); }, 10'000)) {
        state.SkipWithError("the dashboard did not get the keyboard");
        return;
    }
    // Both pages drawn once, so the first is "shown before".
    for (const char *key : {"3", "1"}) {
        const Board wanted = QByteArray(key) == "1" ? Board::overview : Board::system;
        watch.watch(dashboard.onScreen(), {view.pageIndicator()->geometry().translated(dashboard.onScreen().topLeft())});
        const auto sent = watch.pressKeys({"Control_L", key});
        if (!sent || !runUntil([&] { return dashboard.store->preferences().board == wanted; }, 5'000)) {
            state.SkipWithError("the key did not change the page");
            return;
        }
        if (!waitUntilShown(view, watch, *sent).done) {
            state.SkipWithError(("the first pages did not settle on screen: " + standing(view, watch, *sent)).c_str());
            return;
        }
    }

    const char *next = "3";
    double firstFrame = 0, presented = 0, slideEnd = 0;
    for (auto _ : state) {
        if (!shownBefore)
            view.viewCache().clear();
        // Views released outside an event loop are deleted here, untimed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QRect area = dashboard.onScreen();
        watch.watch(area, {view.pageIndicator()->geometry().translated(area.topLeft())});
        const Board wanted = QByteArray(next) == "1" ? Board::overview : Board::system;
        const auto key = watch.pressKeys({"Control_L", next});
        if (!key || !runUntil([&] { return dashboard.store->preferences().board == wanted; }, 5'000)) {
            state.SkipWithError("the key did not change the page");
            return;
        }
        const ChangeTimes times = waitUntilShown(view, watch, *key);
        watch.stop();
        const std::vector<Moment> changes = watch.changes();
        if (!times.done || changes.empty()) {
            state.SkipWithError(("the page did not settle on screen: " + standing(view, watch, *key)).c_str());
            return;
        }
        if (const int blank = blankTiles(watch.grab(), view); blank > 0) {
            state.SkipWithError(qPrintable(QStringLiteral("tiles without their page on screen: %1").arg(blank)));
            return;
        }
        state.SetIterationTime(msSince(*key, changes.back()) / 1000.0);
        firstFrame += msSince(*key, changes.front());
        presented += times.presentedMs;
        slideEnd += times.slideEndMs;
        next = QByteArray(next) == "1" ? "3" : "1";
    }
    const double n = std::max<double>(1, double(state.iterations()));
    state.counters["widgets"] = double(view.containers().size());
    state.counters["firstFrameMs"] = firstFrame / n;
    state.counters["presentedMs"] = presented / n;
    state.counters["slideEndMs"] = slideEnd / n;
}

// A page of text like a widget's, drawn by the engine alone.
QString plainPage(int i)
{
    return QStringLiteral("<!doctype html><body style='font:16px sans-serif;color:#eee;background:#1c1f21'>"
                          "<h2>Widget %1</h2><p>%2 % busy</p><p>GOOD MORNING</p></body>")
        .arg(i)
        .arg(i * 7 % 100);
}

void plainViewsShownAgain(benchmark::State &state)
{
    QWidget window;
    window.resize(1920, 540);
    QList<QWebEngineView *> views;
    QList<WebViewFrameWatch *> watches;
    for (int i = 0; i < packages.size(); ++i) {
        auto *web = new QWebEngineView(&window);
        web->setGeometry((i % 6) * 320, (i / 6) * 270, 316, 266);
        web->setHtml(plainPage(i));
        views.append(web);
        watches.append(new WebViewFrameWatch(web, Qt::transparent, web));
    }
    window.show();
    const auto allPresented = [&] {
        return std::all_of(watches.cbegin(), watches.cend(), [](const WebViewFrameWatch *w) { return w->presented(); });
    };
    if (!runUntil(allPresented, 30'000)) {
        state.SkipWithError("the plain views never presented");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < views.size(); ++i) {
            views[i]->hide();
            watches[i]->reset();
        }
        QElapsedTimer hidden;
        hidden.start();
        runUntil([&] { return hidden.elapsed() >= 300; }, 1000);   // as long as a page change shows the other page
        QElapsedTimer timer;
        timer.start();
        for (QWebEngineView *web : std::as_const(views))
            web->show();
        if (!runUntil(allPresented, 30'000)) {
            state.SkipWithError("a plain view shown again never presented");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["widgets"] = double(views.size());
}

void pageShownBefore(benchmark::State &state)
{
    pageChange(state, true);
}

void pageNeverShown(benchmark::State &state)
{
    pageChange(state, false);
}

} // namespace

BENCHMARK(pageShownBefore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(pageNeverShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(plainViewsShownAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
