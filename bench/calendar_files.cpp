// Connecting the calendar to a folder whose one file holds 2000 series
// repeating every second (310 kB): the time from the request until the
// week's events are listed, and the process's peak resident size while
// the file is read and its series expanded (`peakMB`, and `growthMB` above
// the peak before).

#include "integrations/OrganizerStoreService.h"
#include "platform/linux/IcsOrganizerStore.h"

#include "CoreApplication.h"
#include "RunUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace tavlora;

namespace {

QByteArray stamp(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// Half the series started a month ago, half start within the hour.
QByteArray everySecond(int series)
{
    const QDateTime today(QDate::currentDate(), QTime(0, 0), QTimeZone::utc());
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//Ticks//EN\r\n";
    for (int i = 0; i < series; ++i) {
        const QDateTime start = i % 2 ? today.addDays(-30) : today.addSecs(3600);
        text += "BEGIN:VEVENT\r\nUID:tick-" + QByteArray::number(i) + "\r\nDTSTAMP:"
            + stamp(today) + "\r\nDTSTART:" + stamp(start)
            + "\r\nDURATION:PT1S\r\nRRULE:FREQ=SECONDLY;COUNT=1000000000\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// The process's peak resident size so far.
qint64 peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ConnectToSecondlySeries(benchmark::State &state)
{
    bench::ensureCoreApplication("bench_calendar_files");
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("ticks")));
    QFile file(folder.filePath(QStringLiteral("ticks/ticks.ics")));
    if (!file.open(QIODevice::WriteOnly) || file.write(everySecond(int(state.range(0)))) < 0) {
        state.SkipWithError("could not write the calendar file");
        return;
    }
    const qint64 fileBytes = file.size();
    file.close();

    SystemClock clock;
    // The first connect of the process: later ones would reuse its memory.
    const qint64 before = peakKb();
    qsizetype listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OrganizerStoreService service(std::make_unique<IcsOrganizerStore>(QStringList{folder.path()}), clock, {},
                                      nullptr);
        bool done = false;
        state.ResumeTiming();
        service.authorize(OrganizerService::Items::events, [&](Result<void>) { done = true; });
        if (!bench::runUntil([&] { return done; }, 60'000)) {
            state.SkipWithError("the calendar files were not read within a minute");
            return;
        }
        state.PauseTiming();
        listed = service.calendarState().value(QStringLiteral("events")).toArray().size();
        state.ResumeTiming();
    }
    if (listed == 0)
        state.SkipWithError("no events listed");
    state.counters["fileKB"] = double(fileBytes) / 1024;
    state.counters["peakMB"] = double(peakKb()) / 1024;
    state.counters["growthMB"] = double(peakKb() - before) / 1024;
}
BENCHMARK(BM_ConnectToSecondlySeries)
    ->ArgName("series")
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
