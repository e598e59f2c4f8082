// The main thread's share of one delayed save of the preferences: a change,
// then the save that falls due, with the file written on the spot (as
// before) or handed to the store's background writer (as the app does),
// whose answer the main thread then takes. The file is synced to disk.

#include "app/VornStore.h"

#include "CoreApplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace tavlora;

namespace {

class BenchTime final : public Clock, public Scheduler {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000); }
    qint64 uptimeMs() const override { return m_now; }
    TaskId schedule(qint64 delayMs, std::function<void()> task) override
    {
        m_tasks.emplace(std::pair(m_now + delayMs, ++m_next), std::move(task));
        return m_next;
    }
    void cancel(TaskId id) override
    {
        std::erase_if(m_tasks, [id](const auto &entry) { return entry.first.second == id; });
    }
    void advance(qint64 ms)
    {
        m_now += ms;
        while (!m_tasks.empty() && m_tasks.begin()->first.first <= m_now) {
            auto task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
            task();
        }
    }

private:
    qint64 m_now = 1'000'000;
    TaskId m_next = 0;
    std::map<std::pair<qint64, TaskId>, std::function<void()>> m_tasks;
};

void BM_DelayedSave(benchmark::State &state)
{
    bench::ensureCoreApplication("bench_store_save");
    QTemporaryDir folder;
    BenchTime time;
    VornStore::Setup setup;
    setup.directory = folder.filePath(QStringLiteral("Vorn"));
    setup.resources = folder.filePath(QStringLiteral("resources"));
    setup.clock = &time;
    setup.scheduler = &time;
    setup.startTimer = false;
    setup.saveInBackground = state.range(0) != 0;
    int i = 0;
    {
        VornStore store(std::move(setup));
        for (auto _ : state) {
            store.updatePreferences([&i](Preferences &p) { p.note = QStringLiteral("Note %1").arg(++i); });
            time.advance(VornStore::saveDelayMs);
            QCoreApplication::processEvents();   // answers of earlier background saves
        }
    }   // the store finishes its writes
    QFile file(folder.filePath(QStringLiteral("Vorn/preferences.json")));
    if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains(QStringLiteral("Note %1").arg(i).toUtf8()))
        state.SkipWithError("the last change was not saved");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelayedSave)->ArgName("background")->Arg(0)->Arg(1)->UseRealTime();

} // namespace
