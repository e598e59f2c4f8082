// The coding-agent activity scan on a home folder with 100 transcripts of
// 5 MB each (50 per agent), generated once in a temporary folder. The files
// sit in the page cache after generation, so this measures parsing and the
// reads the scan makes, not the disk. "read_MB" is what one scan read
// through read(2): at most the head and tail windows of twelve files.

#include "integrations/AIActivityScan.h"
#include "integrations/LocalAIActivityService.h"
#include "platform/Clock.h"

#include "CoreApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tavlora;

namespace {

constexpr int transcriptsPerAgent = 50;
constexpr qint64 transcriptBytes = 5'000'000;

QByteArray claudeLines()
{
    QByteArray lines;
    for (int i = 0; lines.size() < 64 * 1024; ++i) {
        lines += R"({"type":"user","cwd":"/home/ana/work/atlas","timestamp":"2026-01-05T09:00:00.000Z",)"
                 R"("message":{"role":"user","content":"Please look at the loader once more and tidy it."}})"
                 "\n";
        lines += R"({"type":"assistant","cwd":"/home/ana/work/atlas","timestamp":"2026-01-05T09:00:05.000Z",)"
                 R"("message":{"model":"claude-opus-4-1","stop_reason":"tool_use","content":[{"type":"text",)"
                 R"("text":"Reading the loader and its tests before changing anything in it."}],)"
                 R"("usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,)"
                 R"("cache_creation_input_tokens":20}}})"
                 "\n";
    }
    return lines;
}

QByteArray codexLines()
{
    QByteArray lines;
    for (int i = 0; lines.size() < 64 * 1024; ++i) {
        const QByteArray id = QByteArray::number(i);
        lines += R"({"timestamp":"2026-01-05T09:00:04.500Z","type":"response_item","payload":{"type":"function_call",)"
                 R"("name":"exec_command","arguments":"{\"cmd\":\"rg loader src\"}","call_id":"c)" + id + "\"}}\n";
        lines += R"({"timestamp":"2026-01-05T09:00:06.500Z","type":"response_item","payload":)"
                 R"({"type":"function_call_output","call_id":"c)" + id + R"(","output":"src/loader.cpp:12"}})" "\n";
        lines += R"({"timestamp":"2026-01-05T09:00:07Z","type":"event_msg","payload":{"type":"token_count","info":)"
                 R"({"total_token_usage":{"input_tokens":1000,"cached_input_tokens":400,"output_tokens":200,)"
                 R"("total_tokens":1200},"last_token_usage":{"total_tokens":900},"model_context_window":272000},)"
                 R"("rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":1767610800}}}})"
                 "\n";
    }
    return lines;
}

void writeTranscript(const QString &path, const QByteArray &first, const QByteArray &block)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(first);
    qint64 written = first.size();
    while (written < transcriptBytes)
        written += file.write(block);
}

// The generated home, shared by every benchmark of this program.
const QString &home()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        const QByteArray claude = claudeLines();
        const QByteArray codex = codexLines();
        for (int i = 0; i < transcriptsPerAgent; ++i) {
            writeTranscript(folder.filePath(QStringLiteral(".claude/projects/-home-ana-p%1/%2.jsonl").arg(i % 5).arg(i)),
                            {}, claude);
            writeTranscript(folder.filePath(QStringLiteral(".codex/sessions/2026/01/%1/rollout-%2.jsonl").arg(i % 7).arg(i)),
                            R"({"type":"session_meta","payload":{"cwd":"/home/ana/work/orbit"}})" "\n", codex);
        }
        return true;
    }();
    Q_UNUSED(made);
    static const QString path = folder.path();
    return path;
}

ClaudeStatusBridge bridge()
{
    return ClaudeStatusBridge(home() + QStringLiteral("/support"), home() + QStringLiteral("/.claude/settings.json"),
                              QStringLiteral("tavlora-json-field"));
}

// Bytes this process has read through read(2) so far.
double bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toDouble();
    }
    return 0;
}

// Ends the benchmark with an error when the scan read no transcript into a
// session: a scan that finds nothing is quick, and its time would pass for
// a scan's.
bool readSessions(benchmark::State &state, qsizetype sessions)
{
    if (sessions > 0)
        return true;
    state.SkipWithError("the scan read no session");
    return false;
}

// A first refresh: walk both trees and read the twelve newest transcripts.
void AIScanFirst(benchmark::State &state)
{
    const QString folder = home();
    double read = 0;
    qsizetype sessions = 0;
    for (auto _ : state) {
        const double before = bytesRead();
        AIActivityScan::Output output = AIActivityScan::run(
            {folder, {}, true, bridge(), {}, QDateTime::currentDateTimeUtc()});
        read += bytesRead() - before;
        sessions = output.cache.size();
        benchmark::DoNotOptimize(output);
    }
    if (!readSessions(state, sessions))
        return;
    state.counters["read_MB"] = benchmark::Counter(read / 1e6 / double(state.iterations()));
}
BENCHMARK(AIScanFirst)->Iterations(5)->Unit(benchmark::kMillisecond);

// A later refresh between walks with nothing changed: every session from
// the cache.
void AIScanUnchanged(benchmark::State &state)
{
    const QString folder = home();
    const AIActivityScan::Output first =
        AIActivityScan::run({folder, {}, true, bridge(), {}, QDateTime::currentDateTimeUtc()});
    qsizetype sessions = 0;
    for (auto _ : state) {
        AIActivityScan::Output output = AIActivityScan::run(
            {folder, first.files, false, bridge(), first.cache, QDateTime::currentDateTimeUtc()});
        sessions = output.cache.size();
        benchmark::DoNotOptimize(output);
    }
    readSessions(state, sessions);
}
BENCHMARK(AIScanUnchanged)->Unit(benchmark::kMicrosecond);

// A whole first refresh through the service, as the hub starts it: the
// time until its result is published on the main thread, and in
// "main_thread_us" how long refresh() itself held the main thread before
// the scan went on without it.
void AIRefreshFirst(benchmark::State &state)
{
    bench::ensureCoreApplication("bench_ai_scan");
    const QString folder = home();
    SystemClock clock;
    double held = 0;
    qsizetype sessions = 0;
    for (auto _ : state) {
        LocalAIActivityService service(clock, folder, bridge());
        QEventLoop loop;
        bool done = false;
        const auto started = std::chrono::steady_clock::now();
        service.refresh([&] {
            done = true;
            loop.quit();
        });
        held += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
        if (!done)
            loop.exec();
        sessions = service.state().value(QStringLiteral("sessions")).toArray().size();
    }
    if (sessions == 0) {
        state.SkipWithError("the refresh published no session");
        return;
    }
    state.counters["main_thread_us"] = benchmark::Counter(held / double(state.iterations()));
}
BENCHMARK(AIRefreshFirst)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
