// The state pushes of one dashboard second: the store ticks ("now" moves on,
// a machine and an activity sample arrive, the histories grow) and every
// ready widget builds, serialises and compares its state and pushes it.
//
// The widgets are the included ones with their own manifests; machine and
// activity readings come from a generated /proc and /sys tree whose counters
// move every second, so the states have the sizes and churn of a real
// machine. Only the widgets' work is timed: the readings themselves are
// measured by the sampling benchmarks and left out here.

#include "app/VornStore.h"
#include "integrations/ActivityService.h"
#include "integrations/Metrics.h"
#include "widgets/WidgetBridge.h"
#include "widgets/WidgetCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace tavlora;

namespace {

const QStringList twelveWidgets = {QStringLiteral("cpu"),     QStringLiteral("gpu"),    QStringLiteral("memory"),
                                   QStringLiteral("disk"),    QStringLiteral("network"), QStringLiteral("machine"),
                                   QStringLiteral("pulse"),   QStringLiteral("notes"),  QStringLiteral("timer"),
                                   QStringLiteral("today"),   QStringLiteral("agenda"), QStringLiteral("shortcuts")};

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_widget_push";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Wall time that moves a second per tick; tasks run when the bench says so.
class BenchTime final : public Clock, public Scheduler {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_wall); }
    qint64 uptimeMs() const override { return m_uptime; }
    TaskId schedule(qint64, std::function<void()> task) override
    {
        m_tasks.emplace(++m_next, std::move(task));
        return m_next;
    }
    void cancel(TaskId id) override { m_tasks.erase(id); }

    void advance()
    {
        m_wall += 1000;
        m_uptime += 1000;
    }
    // Runs what the hub and the store posted (the store's own timer is off:
    // the bench ticks the store itself).
    void runPosted()
    {
        for (auto &[id, task] : std::exchange(m_tasks, {}))
            task();
    }

private:
    qint64 m_wall = 1'700'000'000'123;
    qint64 m_uptime = 1'000'000;
    TaskId m_next = 0;
    std::map<TaskId, std::function<void()>> m_tasks;
};

// A /proc and /sys tree of a desktop machine: two disks, two network
// interfaces, a GPU and forty processes, whose counters move every second.
class MachineTree {
public:
    MachineTree()
    {
        write("proc/meminfo", "MemTotal:       32768000 kB\nMemFree:         8000000 kB\n"
                              "MemAvailable:   20000000 kB\nSUnreclaim:       400000 kB\n"
                              "KernelStack:       30000 kB\nPageTables:        80000 kB\n"
                              "SwapTotal:       8000000 kB\nSwapFree:        7000000 kB\n");
        write("proc/self/mountinfo", "25 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                                     "26 25 8:1 / /home rw,relatime shared:2 - ext4 /dev/sda1 rw\n"
                                     "27 25 259:1 / /boot/efi rw,relatime shared:3 - vfat /dev/nvme0n1p1 rw\n");
        write("proc/self/stat", "4242 (tavlora) S 1 4242 4242 0 -1 4194560 100 0 0 0 10 10 0 0 20 0 1 0 500 "
                                "1000000 10 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
        write("sys/class/drm/card0/device/product_name", "Radeon RX 7800 XT\n");
        for (const char *name : {"enp5s0", "wlp4s0"}) {
            write(QStringLiteral("sys/class/net/%1/flags").arg(QLatin1String(name)), "0x1003\n");
            write(QStringLiteral("sys/class/net/%1/device/vendor").arg(QLatin1String(name)), "0x8086\n");
        }
        write("sys/class/net/lo/flags", "0x9\n");
        advance();
    }

    QString root() const { return m_dir.path(); }

    // One second of work on the machine.
    void advance()
    {
        ++m_second;
        const quint64 s = m_second;
        const auto wave = [s](quint64 period, quint64 scale) { return (s * 7919 % period) * scale; };
        m_cpu[0] += 30 + wave(37, 3);
        m_cpu[2] += 10 + wave(23, 2);
        m_cpu[3] += 800 - wave(37, 3) - wave(23, 2);
        write("proc/stat", QStringLiteral("cpu  %1 0 %2 %3 20 0 3 0 0 0\n").arg(m_cpu[0]).arg(m_cpu[2]).arg(m_cpu[3]).toUtf8());
        write("proc/uptime", QStringLiteral("%1.37 80000.00\n").arg(50'000 + s).toUtf8());
        write("sys/class/drm/card0/device/gpu_busy_percent", QByteArray::number(s * 13 % 100) + '\n');

        m_network[0] += 1'234'567 + wave(101, 9'973);
        m_network[1] += 234'567 + wave(89, 1'013);
        m_network[2] += 87'654 + wave(53, 701);
        m_network[3] += 12'345 + wave(41, 97);
        write("proc/net/dev",
              QStringLiteral("Inter-|   Receive                                                |  Transmit\n"
                             " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
                             "errs drop fifo colls carrier compressed\n"
                             "    lo: 9000 10 0 0 0 0 0 0 9000 10 0 0 0 0 0 0\n"
                             "enp5s0: %1 10 0 0 0 0 0 0 %2 10 0 0 0 0 0 0\n"
                             "wlp4s0: %3 10 0 0 0 0 0 0 %4 10 0 0 0 0 0 0\n")
                  .arg(m_network[0]).arg(m_network[1]).arg(m_network[2]).arg(m_network[3]).toUtf8());

        const char *disks[][2] = {{"nvme0n1", "259:0"}, {"sda", "8:0"}};
        for (int d = 0; d < 2; ++d) {
            m_sectors[d][0] += 1'000 + wave(61 + d, 37);
            m_sectors[d][1] += 3'000 + wave(43 + d, 53);
            const QString base = QStringLiteral("sys/block/%1/").arg(QLatin1String(disks[d][0]));
            write(base + QStringLiteral("dev"), QByteArray(disks[d][1]) + '\n');
            write(base + QStringLiteral("size"), "1953525168\n");
            write(base + QStringLiteral("stat"), QStringLiteral("  100 0 %1 50 200 0 %2 60 0 100 110 0 0 0 0 0 0\n")
                                                     .arg(m_sectors[d][0]).arg(m_sectors[d][1]).toUtf8());
        }

        static const char *names[] = {"systemd", "Xorg", "pipewire", "pipewire-pulse", "wireplumber",
                                      "gnome-shell", "firefox", "Isolated Web Co", "code", "tavlora"};
        // The hub lists processes every five seconds.
        for (int p = 0; p < 40 && s % 5 == 0; ++p) {
            const qint64 id = 1000 + p * 37;
            m_processTicks[p] += quint64((p * 13 + s * 7) % 11);
            write(QStringLiteral("proc/%1/stat").arg(id),
                  QStringLiteral("%1 (%2) S 1 %1 %1 0 -1 4194560 100 0 0 0 %3 %4 0 0 20 0 1 0 500 1000000 %5 "
                                 "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n")
                      .arg(id).arg(QLatin1String(names[p % 10])).arg(m_processTicks[p] / 2)
                      .arg(m_processTicks[p] - m_processTicks[p] / 2).arg(20'000 + p * 1'511).toUtf8());
        }
    }

private:
    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    void write(const char *relative, const QByteArray &bytes) const { write(QString::fromLatin1(relative), bytes); }

    QTemporaryDir m_dir;
    quint64 m_second = 0;
    quint64 m_cpu[4] = {100'000, 0, 40'000, 900'000};
    quint64 m_network[4] = {};
    quint64 m_sectors[2][2] = {};
    quint64 m_processTicks[40] = {};
};

class QuietSpotify final : public SpotifyService {
public:
    QJsonObject state() const override { return {{QStringLiteral("connected"), false}}; }
    void refresh(Done done) override { finish(done); }
    void connectPlayer(Completion done) override { finish(done, Result<void>()); }
    void command(const QString &, std::optional<double>, std::optional<QString>, Completion done) override
    {
        finish(done, Result<void>());
    }
};

class QuietAudio final : public AudioService {
public:
    QJsonObject state() const override { return {{QStringLiteral("volume"), 0.5}}; }
    void refresh() override {}
    Result<void> setVolume(double) override { return {}; }
    Result<void> mute() override { return {}; }
    Result<void> output(const QString &) override { return {}; }
    void microphone(Completion done) override { finish(done, Result<void>()); }
    void stopMicrophone() override {}
};

// A week of a working calendar: twelve events and eight reminders.
class WeekOrganizer final : public OrganizerService {
public:
    explicit WeekOrganizer(qint64 start)
    {
        QJsonArray events;
        for (int i = 0; i < 12; ++i) {
            const double begin = double(start + qint64(i) * 5'400'000);
            events.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("event-%1@calendar.example.org-%2.0")
                                                                 .arg(i).arg(qint64(begin / 1000))},
                                      {QStringLiteral("title"), QStringLiteral("Design review %1 with the platform team").arg(i)},
                                      {QStringLiteral("calendar"), QStringLiteral("Work")},
                                      {QStringLiteral("start"), begin},
                                      {QStringLiteral("end"), begin + 3'600'000},
                                      {QStringLiteral("allDay"), false},
                                      {QStringLiteral("joinable"), i % 3 == 0}});
        }
        m_calendar = {{QStringLiteral("authorized"), true}, {QStringLiteral("events"), events}};
        QJsonArray items;
        for (int i = 0; i < 8; ++i) {
            items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("reminder-%1-7d3f9a1c").arg(i)},
                                     {QStringLiteral("title"), QStringLiteral("Follow up on ticket %1").arg(4100 + i)},
                                     {QStringLiteral("list"), QStringLiteral("Inbox")},
                                     {QStringLiteral("due"), i % 2 ? QJsonValue(double(start + i * 86'400'000LL))
                                                                   : QJsonValue()}});
        }
        m_reminders = {{QStringLiteral("authorized"), true}, {QStringLiteral("items"), items}};
    }
    QJsonObject calendarState() const override { return m_calendar; }
    QJsonObject remindersState() const override { return m_reminders; }
    void refresh(Items, Done done) override { finish(done); }
    void authorize(Items, Completion done) override { finish(done, Result<void>()); }
    Result<void> join(const QString &) override { return {}; }
    void complete(const QString &, Completion done) override { finish(done, Result<void>()); }

private:
    QJsonObject m_calendar;
    QJsonObject m_reminders;
};

class QuietAI final : public AIActivityService {
public:
    QJsonObject state() const override { return {{QStringLiteral("sessions"), QJsonArray()}}; }
    void refresh(Done done) override { finish(done); }
    void connectClaude(std::function<void(Result<QString>)> done) override { done(QString()); }
};

class QuietProject final : public ProjectService {
public:
    QJsonObject state() const override { return {{QStringLiteral("chosen"), false}}; }
    QStringList shortcuts() const override { return {}; }
    QString shortcutStatus() const override { return {}; }
    void refresh(Done done) override { finish(done); }
    void loadShortcuts(Done done) override { finish(done); }
    void runShortcut(const QString &, Completion done) override { finish(done, Result<void>()); }
    void choose(bool, Done done) override { finish(done); }
};

// A page that takes every push without running it.
class CountingPage final : public WidgetPageHandle {
public:
    void runScript(const QString &script) override
    {
        ++pushes;
        characters += script.size();
        lastSize = script.size();
    }
    bool touchMode() const override { return false; }

    qint64 pushes = 0;
    qint64 characters = 0;
    qint64 lastSize = 0;
};

// A store with the given included widgets shown and ready.
class Dashboard {
public:
    Dashboard(const QStringList &widgets, qsizetype noteBytes)
    {
        application();
        VornStore::Setup setup;
        setup.directory = m_folder.filePath(QStringLiteral("Vorn"));
        setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
        setup.clock = &m_time;
        setup.scheduler = &m_time;
        setup.startTimer = false;
        IntegrationServices::Services services;
        services.spotify = std::make_unique<QuietSpotify>();
        services.audio = std::make_unique<QuietAudio>();
        services.organizer = std::make_unique<WeekOrganizer>(m_time.now().toMSecsSinceEpoch());
        services.activity = std::make_unique<ActivityService>(
            m_time, QStringLiteral("1.1.1.1"), &ServiceProcess::run, SystemReader(m_tree.root()),
            [] { return QHash<QString, QString>{{QStringLiteral("enp5s0"), QStringLiteral("192.168.1.20")},
                                                {QStringLiteral("wlp4s0"), QStringLiteral("192.168.1.21")}}; });
        services.ai = std::make_unique<QuietAI>();
        services.makeProject = [](const QString &) { return std::make_unique<QuietProject>(); };
        setup.services = std::move(services);
        setup.sampler = std::make_unique<MetricsSampler>(m_time, SystemReader(m_tree.root()), [](const QString &) {
            return std::optional<VolumeCapacity>(VolumeCapacity{1'000'204'886'016.0, 412'345'678'848.0});
        });
        m_store = std::make_unique<VornStore>(std::move(setup));
        m_store->updatePreferences([noteBytes](Preferences &p) {
            p.showSeconds = true;
            p.note = noteBytes > 0 ? QString(noteBytes, u'n') : QStringLiteral("Benchmark note");
        });
        m_services = std::make_unique<StoreWidgetServices>(*m_store);

        for (const QString &id : widgets) {
            const auto package = m_store->widgets().package(WidgetKind{id});
            if (!package)
                qFatal("No included widget %s", qPrintable(id));
            auto coordinator = std::make_unique<WidgetCoordinator>(package->manifest, id, *m_services);
            auto page = std::make_unique<CountingPage>();
            coordinator->attachPage(page.get());
            coordinator->loadFinished();
            m_coordinators.push_back(std::move(coordinator));
            m_pages.push_back(std::move(page));
        }
        // The process list needs two readings a moment apart; then the
        // histories fill up as on a dashboard that has run for minutes.
        m_store->services().activity().refreshProcesses();
        QEventLoop loop;
        QTimer::singleShot(ActivityService::firstReadingDelayMs + 50, &loop, &QEventLoop::quit);
        loop.exec();
        for (int second = 0; second < VornStore::historyLength + 5; ++second) {
            prepareTick();
            QCoreApplication::processEvents();
        }
    }

    // Everything the second brings before the widgets run: the machine moves
    // on and the store ticks, which queues every widget's push.
    void prepareTick()
    {
        m_tree.advance();
        m_time.advance();
        m_store->tick(m_time.now());
        m_time.runPosted();
    }

    qint64 pushes() const
    {
        qint64 total = 0;
        for (const auto &page : m_pages)
            total += page->pushes;
        return total;
    }
    qint64 characters() const
    {
        qint64 total = 0;
        for (const auto &page : m_pages)
            total += page->characters;
        return total;
    }
    const CountingPage &page(int index) const { return *m_pages[index]; }

private:
    QTemporaryDir m_folder;
    MachineTree m_tree;
    BenchTime m_time;
    std::unique_ptr<VornStore> m_store;
    std::unique_ptr<StoreWidgetServices> m_services;
    std::vector<std::unique_ptr<WidgetCoordinator>> m_coordinators;
    std::vector<std::unique_ptr<CountingPage>> m_pages;
};

void runSeconds(benchmark::State &state, const QStringList &widgets, qsizetype noteBytes)
{
    Dashboard dashboard(widgets, noteBytes);
    const qint64 pushesBefore = dashboard.pushes();
    const qint64 charactersBefore = dashboard.characters();
    for (auto _ : state) {
        state.PauseTiming();
        dashboard.prepareTick();
        state.ResumeTiming();
        QCoreApplication::processEvents();   // the queued pushes
    }
    const double ticks = double(state.iterations());
    const double pushes = double(dashboard.pushes() - pushesBefore);
    state.counters["widgets"] = double(widgets.size());
    state.counters["pushesPerTick"] = pushes / ticks;
    state.counters["charsPerPush"] = pushes > 0 ? double(dashboard.characters() - charactersBefore) / pushes : 0;
    state.counters["perWidget"] = benchmark::Counter(ticks * double(widgets.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int i = 0; i < widgets.size(); ++i)
        state.counters["chars_" + widgets[i].toStdString()] = double(dashboard.page(i).lastSize);
}

// One second of the twelve-widget page: the time per tick, and per widget.
void tickTwelveWidgets(benchmark::State &state)
{
    runSeconds(state, twelveWidgets, 0);
}

// The same page with a 10 MB note, as a hand-edited preferences file can hold.
void tickTwelveWidgetsLargeNote(benchmark::State &state)
{
    runSeconds(state, twelveWidgets, 10'000'000);
}

// One widget alone on its page: its own share of a second.
void tickOneWidget(benchmark::State &state)
{
    const QString id = twelveWidgets.at(state.range(0));
    state.SetLabel(id.toStdString());
    runSeconds(state, {id}, 0);
}

} // namespace

// Fixed counts: the untimed part of each second (the machine's files and the
// store's tick) costs more than the timed one, and would stretch automatic
// iteration counts into minutes.
BENCHMARK(tickTwelveWidgets)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(tickTwelveWidgetsLargeNote)->Iterations(20)->Unit(benchmark::kMicrosecond);
// cpu, machine, notes and timer: the heaviest states and the lightest.
BENCHMARK(tickOneWidget)->Arg(0)->Arg(5)->Arg(7)->Arg(8)->Iterations(600)->Unit(benchmark::kMicrosecond);
