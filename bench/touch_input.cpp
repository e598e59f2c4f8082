// Decoded touch samples per second: the report decoder alone, and reports
// going through the HID reader's bookkeeping into the decoder.

#include "touch/EdgeHIDReader.h"
#include "touch/TouchDecoder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

using namespace tavlora;

namespace {

// Report 7, touching, at a position that changes with i so every report
// yields a sample.
std::array<quint8, 7> movingReport(int i)
{
    // x wraps at 16384 and y is 7i mod 9600, so consecutive reports differ in position.
    const int x = i % 16384;
    const int y = (i * 7) % 9600;
    // Report id, a touching flag, then x and y as little-endian 16-bit values, then a zero byte.
    return {7, 1, quint8(x & 0xFF), quint8(x >> 8), quint8(y & 0xFF), quint8(y >> 8), 0};
}

// Hands prepared reports to the reader as the platform would.
class ReplayBackend final : public HidDeviceBackend {
public:
    // Keeps the reader's handlers so deliver() can call them as the platform would.
    qint32 open(const HidDeviceMatch &, Handlers h) override
    {
        handlers = std::move(h);
        return HidReturn::success;
    }
    QList<HidDevice> devices() const override { return {{QStringLiteral("edge"), 64}}; }
    // The reader supplies its own buffer; deliver() copies into it, so the reader parses memory it
    // owns.
    void readReports(const QString &, quint8 *b, qsizetype size) override
    {
        buffer = b;
        bufferSize = size;
    }
    void close() override { buffer = nullptr; }
    HidAccess access() const override { return HidAccess::granted; }

    void deliver(const std::array<quint8, 7> &report)
    {
        std::memcpy(buffer, report.data(), report.size());
        // The first byte doubles as the report id passed to the handler.
        handlers.report(id, report[0], buffer, qsizetype(report.size()));
    }

    Handlers handlers;
    quint8 *buffer = nullptr;
    qsizetype bufferSize = 0;
    const QString id = QStringLiteral("edge");
};

void BM_DecodeMovingTouch(benchmark::State &state)
{
    std::vector<std::array<quint8, 7>> reports;
    for (int i = 0; i < 4096; ++i)
        reports.push_back(movingReport(i));
    TouchDecoder decoder;
    size_t i = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        // Cycles through the 4096 prepared reports, so building them stays out of the timed loop.
        const auto &report = reports[i++ % reports.size()];
        const auto sample = decoder.decode(7, report);
        samples += sample.has_value();
        // Keeps the decoded sample from being optimized away.
        benchmark::DoNotOptimize(sample);
    }
    // Every report in the set is a touching one and must decode.
    if (samples != int64_t(state.iterations()))
        state.SkipWithError("a report did not decode to a sample");
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_DecodeMovingTouch);

void BM_ReaderDeliversSamples(benchmark::State &state)
{
    auto owned = std::make_unique<ReplayBackend>();
    // The raw pointer is taken before ownership moves to the reader and stays valid while the
    // reader lives.
    ReplayBackend *backend = owned.get();
    EdgeHIDReader reader(std::move(owned));
    int64_t samples = 0;
    reader.onSample = [&](const TouchSample &sample) {
        ++samples;
        benchmark::DoNotOptimize(sample);
    };
    // A null buffer means readReports was not called during start(), and deliver() would write
    // through null.
    if (reader.start() != HidReturn::success || !backend->buffer) {
        state.SkipWithError("reader did not open");
        return;
    }
    std::vector<std::array<quint8, 7>> reports;
    for (int i = 0; i < 4096; ++i)
        reports.push_back(movingReport(i));
    size_t i = 0;
    for (auto _ : state)
        backend->deliver(reports[i++ % reports.size()]);
    // Each delivered report must reach onSample exactly once.
    if (samples != int64_t(state.iterations()))
        state.SkipWithError("a report did not reach the reader's sample handler");
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_ReaderDeliversSamples);

} // namespace
