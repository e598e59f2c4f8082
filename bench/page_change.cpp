// A page change on a dashboard of twelve included widgets per page, from the
// change of the current page until the new page is on screen whole: every
// web widget of it has shown its picture and nothing covers it any more.
// Once for a page shown before (its views are kept) and once for a page
// never shown (views made anew).

#include "app/VornStore.h"
#include "widgets/ui/DashboardView.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WebWidgetViewFactory.h"
#include "widgets/ui/WidgetContainerView.h"
#include "widgets/ui/WidgetSchemeHandler.h"
#include "widgets/ui/WidgetViewCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <map>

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

// The new page is on screen and every view on it shows its picture.
bool wholePageShown(const DashboardView &view)
{
    if (view.waitingForPage())
        return false;
    for (WidgetContainerView *container : view.containers()) {
        auto *web = qobject_cast<WebWidget *>(container ? container->content() : nullptr);
        if (web && !web->presented())
            return false;
    }
    return true;
}

void waitUntilShown(const DashboardView &view)
{
    QElapsedTimer timer;
    timer.start();
    while (!wholePageShown(view) && timer.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    for (auto _ : state) {
        if (!shownBefore)
            view.viewCache().clear();
        // Views released outside an event loop are deleted here, untimed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer timer;
        timer.start();
        store.updatePreferences([&](Preferences &p) { p.board = next; });
        waitUntilShown(view);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        next = next == first ? second : first;
    }
    state.counters["widgets"] = double(view.containers().size());
    view.viewCache().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    registerWidgetScheme();
    QApplication app(argc, argv);
    chooseWebViewRendering(QCoreApplication::arguments());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
