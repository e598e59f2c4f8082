// A page change on a dashboard of twelve included widgets per page, from the
// change of the current page until the new page is on screen whole and still:
// every web widget of it has presented a frame since the change, nothing
// covers it any more and its slide has ended. Once for a page shown before
// (its views are kept) and once for a page never shown (views made anew).
// Counters: "framesMs", when the last view presented its frame; "slideEndMs",
// when the slide ended; "afterSlideMs", how long after the slide's end the
// last frame came (0 when every frame came before).
// "plainViewsShownAgain" is the engine's own floor on this machine: twelve
// plain web views hidden and shown again, until each has presented a frame.

#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "dashboard/ui/WidgetViewCache.h"
#include "widgets/ui/WebViewFrameWatch.h"
#include "widgets/ui/WebWidget.h"

#include <QApplication>
#include <QParallelAnimationGroup>
#include <QWebEngineView>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace tavlora;

namespace {

class BenchTime final : public Clock, public Scheduler {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 uptimeMs() const override { return m_timer.elapsed(); }
    TaskId schedule(qint64, std::function<void()> task) override
    {
        m_tasks.emplace(++m_next, std::move(task));
        return m_next;
    }
    void cancel(TaskId id) override { m_tasks.erase(id); }

private:
    QElapsedTimer m_timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    TaskId m_next = 0;
    std::map<TaskId, std::function<void()>> m_tasks;
};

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

struct ChangeTimes {
    double framesMs = 0;
    double slideEndMs = 0;
    double wholeMs = 0;
};

// Runs events until the page is on screen whole and still; notes when the
// last frame came and when the slide ended.
ChangeTimes waitUntilShown(const DashboardView &view)
{
    QElapsedTimer timer;
    timer.start();
    std::optional<double> frames;
    std::optional<double> slideEnd;
    bool slid = false;
    while (timer.elapsed() < 30'000) {
        const double now = double(timer.nsecsElapsed()) / 1e6;
        if (!frames && everyViewPresented(view))
            frames = now;
        slid = slid || sliding(view);
        if (!slideEnd && slid && !sliding(view))
            slideEnd = now;
        if (frames && !view.waitingForPage() && !sliding(view) && (slideEnd || !slid))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const double end = double(timer.nsecsElapsed()) / 1e6;
    return {frames.value_or(end), slideEnd.value_or(0), end};
}

void pageChange(benchmark::State &state, bool shownBefore)
{
    QTemporaryDir folder;
    BenchTime time;
    VornStore::Setup setup;
    setup.directory = folder.filePath(QStringLiteral("Vorn"));
    setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
    setup.clock = &time;
    setup.scheduler = &time;
    setup.startTimer = false;
    VornStore store(std::move(setup));
    WebWidgetViewFactory factory(store, nullptr);
    DashboardView view(store, factory, time, nullptr);
    view.resize(1920, 540);
    view.show();

    const Board first = Board::overview;
    const Board second = Board::system;
    store.setLayout(twelveWidgets(), first);
    store.setLayout(twelveWidgets(), second);
    store.updatePreferences([&](Preferences &p) { p.board = second; });
    waitUntilShown(view);
    store.updatePreferences([&](Preferences &p) { p.board = first; });
    waitUntilShown(view);

    Board next = second;
    ChangeTimes total;
    double afterSlide = 0;
    for (auto _ : state) {
        if (!shownBefore)
            view.viewCache().clear();
        // Views released outside an event loop are deleted here, untimed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer timer;
        timer.start();
        store.updatePreferences([&](Preferences &p) { p.board = next; });
        const ChangeTimes times = waitUntilShown(view);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        total.framesMs += times.framesMs;
        total.slideEndMs += times.slideEndMs;
        afterSlide += std::max(0.0, times.framesMs - times.slideEndMs);
        next = next == first ? second : first;
    }
    const double n = std::max<double>(1, double(state.iterations()));
    state.counters["widgets"] = double(view.containers().size());
    state.counters["framesMs"] = total.framesMs / n;
    state.counters["slideEndMs"] = total.slideEndMs / n;
    state.counters["afterSlideMs"] = afterSlide / n;
    view.viewCache().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    const auto runUntil = [](const std::function<bool()> &done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    runUntil(allPresented);
    for (auto _ : state) {
        for (int i = 0; i < views.size(); ++i) {
            views[i]->hide();
            watches[i]->reset();
        }
        QElapsedTimer hidden;
        hidden.start();
        runUntil([&] { return hidden.elapsed() >= 300; });   // as long as a page change shows the other page
        QElapsedTimer timer;
        timer.start();
        for (QWebEngineView *web : std::as_const(views))
            web->show();
        runUntil(allPresented);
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
