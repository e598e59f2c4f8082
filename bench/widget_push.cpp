// One state push attempt of a widget with the "metrics" permission: the
// state object from the store (with the system reads it makes), its
// serialisation with sorted keys, and the comparison with the last push.
// The state is unchanged between attempts, as within one second.

#include "app/VornStore.h"
#include "widgets/WidgetBridge.h"
#include "widgets/WidgetCoordinator.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace tavlora;

namespace {

class BenchTime final : public Clock, public Scheduler {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000); }
    qint64 uptimeMs() const override { return 1'000'000; }
    TaskId schedule(qint64, std::function<void()> task) override
    {
        m_tasks.emplace(++m_next, std::move(task));
        return m_next;
    }
    void cancel(TaskId id) override { m_tasks.erase(id); }

private:
    TaskId m_next = 0;
    std::map<TaskId, std::function<void()>> m_tasks;
};

void pushWithMetrics(benchmark::State &state)
{
    QTemporaryDir folder;
    BenchTime time;
    VornStore::Setup setup;
    setup.directory = folder.filePath(QStringLiteral("Vorn"));
    setup.resources = folder.filePath(QStringLiteral("resources"));
    setup.clock = &time;
    setup.scheduler = &time;
    setup.startTimer = false;
    VornStore store(std::move(setup));
    store.tick(time.now());   // one machine sample and history entry

    WidgetManifest manifest;
    manifest.id = QStringLiteral("machine");
    manifest.permissions = {QStringLiteral("metrics")};

    const auto stateBytes = [&] {
        QJsonObject snapshot = WidgetBridge::snapshot(manifest, store, std::nullopt);
        snapshot.insert(QStringLiteral("touchMode"), false);
        return WidgetCoordinator::serialise(snapshot);
    };
    QByteArray last = stateBytes();
    qint64 sent = 0;
    for (auto _ : state) {
        const QByteArray bytes = stateBytes();
        if (bytes != last) {
            last = bytes;
            ++sent;
        }
        benchmark::DoNotOptimize(last);
    }
    state.counters["bytes"] = double(last.size());
    state.counters["sent"] = double(sent);
}

} // namespace

BENCHMARK(pushWithMetrics)->Unit(benchmark::kMicrosecond);
