// What one more web widget costs this process's own heap: the included
// widgets are shown one window each as the dashboard shows them (their web
// view, profile, scheme handler, request filter and channel), each until its
// page is ready and drawn, and the allocator's bytes in use (mallinfo2,
// after giving free memory back) and the process's private memory are
// read with one widget and with twelve. The pages' renderers are processes
// of their own and not counted. A widget that does not get ready and draw
// fails the benchmark.

#include "RunUntil.h"

#include "app/VornStore.h"
#include "app/WidgetBridge.h"
#include "widgets/ui/WebWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

using namespace tavlora;

namespace {

const QStringList twelveWidgets = {QStringLiteral("cpu"),     QStringLiteral("gpu"),    QStringLiteral("memory"),
                                   QStringLiteral("disk"),    QStringLiteral("network"), QStringLiteral("machine"),
                                   QStringLiteral("pulse"),   QStringLiteral("notes"),  QStringLiteral("timer"),
                                   QStringLiteral("today"),   QStringLiteral("agenda"), QStringLiteral("shortcuts")};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The allocator's bytes in use, with what it keeps free given back first.
double heapInUseMB()
{
    malloc_trim(0);
    return double(mallinfo2().uordblks) / 1e6;
}

double privateMB()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    double kib = 0;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            kib += line.simplified().split(' ').value(1).toDouble();
    return kib / 1024;
}

class Widgets {
public:
    Widgets()
    {
        VornStore::Setup setup;
        setup.directory = m_folder.filePath(QStringLiteral("Vorn"));
        setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
        setup.clock = &m_clock;
        setup.scheduler = &m_scheduler;
        setup.startTimer = false;
        m_store = std::make_unique<VornStore>(std::move(setup));
        m_services = std::make_unique<StoreWidgetServices>(*m_store);
        m_window.resize(1600, 450);
        m_window.show();
    }

    // Adds the widget, shown as a tile of the preview's two rows of six;
    // false when its page does not get ready and drawn.
    bool add(const QString &id)
    {
        const auto package = m_store->widgets().package(WidgetKind{id});
        if (!package)
            return false;
        const int i = int(m_widgets.size());
        auto *widget = new WebWidget(*package, m_store->widgets().sdkDirectory(), id, *m_services, &m_window);
        widget->setGeometry((i % 6) * 266, (i / 6) * 225, 262, 221);
        widget->show();
        m_widgets.push_back(widget);
        return bench::runUntil([widget] { return widget->coordinator().isReady() && widget->presented(); }, 60'000, 20);
    }

    // A few seconds of the dashboard's pushes, so what a running widget
    // holds is there.
    void tick(int seconds)
    {
        for (int s = 0; s < seconds; ++s) {
            m_store->tick(m_clock.now());
            settle(1000);
        }
    }

    qsizetype size() const { return qsizetype(m_widgets.size()); }

private:
    QTemporaryDir m_folder;
    SystemClock m_clock;
    QtScheduler m_scheduler;
    std::unique_ptr<VornStore> m_store;
    std::unique_ptr<StoreWidgetServices> m_services;
    QWidget m_window;
    std::vector<WebWidget *> m_widgets;
};

void heapPerWidget(benchmark::State &state)
{
    for (auto _ : state) {
        Widgets widgets;
        if (!widgets.add(twelveWidgets.first())) {
            state.SkipWithError("the first widget did not get ready and draw");
            return;
        }
        widgets.tick(5);
        const double heapOne = heapInUseMB();
        const double privateOne = privateMB();
        for (const QString &id : twelveWidgets.mid(1)) {
            if (!widgets.add(id)) {
                state.SkipWithError(qPrintable(id + QStringLiteral(" did not get ready and draw")));
                return;
            }
        }
        widgets.tick(5);
        const double heapTwelve = heapInUseMB();
        const double privateTwelve = privateMB();
        state.counters["heapOneMB"] = heapOne;
        state.counters["heapTwelveMB"] = heapTwelve;
        state.counters["heapPerWidgetMB"] = (heapTwelve - heapOne) / double(widgets.size() - 1);
        state.counters["privatePerWidgetMB"] = (privateTwelve - privateOne) / double(widgets.size() - 1);
    }
}

} // namespace

BENCHMARK(heapPerWidget)->Iterations(1)->Unit(benchmark::kSecond);
