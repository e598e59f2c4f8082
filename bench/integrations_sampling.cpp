// What the app samples each second on this machine's /proc and /sys: one
// machine-metrics sample (volumes re-read every tenth second), one
// system-activity sample, and every fifth second the process listing. Each
// iteration stands for one second of the app, so the per-second benchmark's
// time per iteration is the cost of one second of sampling.
#include "integrations/ActivityService.h"
#include "integrations/Metrics.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

using namespace tavlora;

namespace {

// Uptime that moves one second per sampled "second", so the volume re-read
// and the rates follow the app's real cadence however fast the loop runs.
class SteppingClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 uptimeMs() const override { return m_uptime; }
    void advance() { m_uptime += 1000; }

private:
    qint64 m_uptime = 1'000'000;
};

// One process listing, waited for on this thread's event loop (asleep, so
// that the waiting costs no processor time).
void refreshProcesses(ActivityService &service)
{
    QEventLoop loop;
    bool done = false;
    service.refreshProcesses([&] {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
}

// Ends the benchmark with an error unless every sample read the memory in
// use: a reading that fails is cheap, and its time would pass for a
// sample's. (The CPU load needs the kernel's clock to tick between two
// readings, which a loop this fast mostly does not wait for.)
bool sampledMachine(benchmark::State &state, qint64 readMemory)
{
    if (readMemory == qint64(state.iterations()))
        return true;
    state.SkipWithError("a sample read no memory in use");
    return false;
}

bool sampledActivity(benchmark::State &state, const ActivityService &service)
{
    if (!service.disks().isEmpty() || !service.interfaces().isEmpty())
        return true;
    state.SkipWithError("the activity samples found no disk and no network interface");
    return false;
}

void MetricsSample(benchmark::State &state)
{
    SteppingClock clock;
    MetricsSampler sampler(clock);
    qint64 readMemory = 0;
    for (auto _ : state) {
        clock.advance();
        const MachineSnapshot sample = sampler.sample();
        readMemory += sample.memoryUsed.has_value();
        benchmark::DoNotOptimize(sample);
    }
    sampledMachine(state, readMemory);
}

void ActivitySample(benchmark::State &state)
{
    SteppingClock clock;
    ActivityService service(clock, QStringLiteral("127.0.0.1"));
    for (auto _ : state) {
        clock.advance();
        service.sample();
        benchmark::DoNotOptimize(service.disks());
    }
    sampledActivity(state, service);
}

// One listing of every process with its processor use since the previous one.
void ProcessRefresh(benchmark::State &state)
{
    SteppingClock clock;
    ActivityService service(clock, QStringLiteral("127.0.0.1"));
    refreshProcesses(service);   // the first listing waits for a second reading
    for (auto _ : state) {
        refreshProcesses(service);
        benchmark::DoNotOptimize(service.processes());
    }
    if (service.processes().isEmpty()) {
        state.SkipWithError("the listing found no process");
        return;
    }
    state.counters["processes"] = double(service.processes().size());
}

// One second of the app while widgets show "metrics" and "activity".
void SamplingPerSecond(benchmark::State &state)
{
    SteppingClock clock;
    MetricsSampler sampler(clock);
    ActivityService service(clock, QStringLiteral("127.0.0.1"));
    refreshProcesses(service);
    qint64 second = 0;
    qint64 readMemory = 0;
    for (auto _ : state) {
        clock.advance();
        const MachineSnapshot sample = sampler.sample();
        readMemory += sample.memoryUsed.has_value();
        benchmark::DoNotOptimize(sample);
        service.sample();
        if (++second % 5 == 0)
            refreshProcesses(service);
        benchmark::DoNotOptimize(service.disks());
    }
    if (sampledMachine(state, readMemory) && sampledActivity(state, service) && service.processes().isEmpty())
        state.SkipWithError("the listing found no process");
}

} // namespace

BENCHMARK(MetricsSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(ActivitySample)->Unit(benchmark::kMicrosecond);
// The listing may run on another thread: the processor time of the whole
// process is what it costs.
BENCHMARK(ProcessRefresh)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SamplingPerSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
