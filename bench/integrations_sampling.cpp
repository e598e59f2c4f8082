// One machine-metrics sample and one system-activity sample on this machine.
#include "integrations/ActivityService.h"
#include "integrations/Metrics.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

using namespace tavlora;

static void MetricsSample(benchmark::State &state)
{
    SystemClock clock;
    MetricsSampler sampler(clock);
    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.sample());
}
BENCHMARK(MetricsSample)->Unit(benchmark::kMicrosecond);

static void ActivitySample(benchmark::State &state)
{
    SystemClock clock;
    ActivityService service(clock, QStringLiteral("1.1.1.1"));
    for (auto _ : state) {
        service.sample();
        benchmark::DoNotOptimize(service.disks());
    }
}
BENCHMARK(ActivitySample)->Unit(benchmark::kMicrosecond);
