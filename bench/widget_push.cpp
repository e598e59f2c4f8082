// The state pushes of one dashboard second: the store ticks ("now" moves on,
// a machine and an activity sample arrive, the histories grow) and every
// ready widget builds its state, compares it with the last and sends what
// changed through its endpoint and web channel to its page, the included
// widget's own page in a web view, as the dashboard does.
//
// The widgets are the included ones with their own manifests; machine and
// activity readings come from a generated /proc and /sys tree of a desktop
// with 165 processes whose counters move every second, so the states have
// the sizes and churn of a real machine. Only the widgets' work in this
// process is timed: the readings themselves are measured by the sampling
// benchmarks, and the pages run in their own processes. The time is this
// thread's CPU time (the renderers share its cores, and wall time would count
// their turns); "processCpuUs" adds the engine's threads of this process.
// The counters give the characters sent per second and what whole states
// would have been. A run whose pages did not all get ready, whose timed
// seconds did not push every widget each second, or whose pages did not end
// with the last state, fails with the reason instead of a time.

#include "app/VornStore.h"
#include "app/WidgetBridge.h"
#include "integrations/ActivityService.h"
#include "integrations/Metrics.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"
#include "widgets/WidgetCoordinator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

using namespace tavlora;

namespace {

// CPU time of the calling thread, and of the whole process (the engine's
// threads included), in nanoseconds: the renderers share the cores with this
// process, so wall time measures whether they ran in between.
qint64 cpuNanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
qint64 threadCpuNs() { return cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID); }
qint64 processCpuNs() { return cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID); }

const QStringList twelveWidgets = {QStringLiteral("cpu"),     QStringLiteral("gpu"),    QStringLiteral("memory"),
                                   QStringLiteral("disk"),    QStringLiteral("network"), QStringLiteral("machine"),
                                   QStringLiteral("pulse"),   QStringLiteral("notes"),  QStringLiteral("timer"),
                                   QStringLiteral("today"),   QStringLiteral("agenda"), QStringLiteral("shortcuts")};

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
// interfaces, a GPU and 165 processes, whose counters move every second.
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
                                      "gnome-shell", "firefox", "Isolated Web Co", "code", "tavlora",
                                      "gsd-power", "evolution-alar", "tracker-miner-f", "WebKitWebProces",
                                      "dbus-daemon", "at-spi2-registr", "gvfsd-metadata", "xdg-desktop-por",
                                      "QtWebEngineProc", "Web Content"};
        // The hub lists processes every five seconds.
        for (int p = 0; p < processCount && s % 5 == 0; ++p) {
            const qint64 id = 1000 + p * 37;
            m_processTicks[p] += quint64((p * 13 + s * 7) % 11);
            write(QStringLiteral("proc/%1/stat").arg(id),
                  QStringLiteral("%1 (%2) S 1 %1 %1 0 -1 4194560 100 0 0 0 %3 %4 0 0 20 0 1 0 500 1000000 %5 "
                                 "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n")
                      .arg(id).arg(QLatin1String(names[p % 20])).arg(m_processTicks[p] / 2)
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
    static constexpr int processCount = 165;
    quint64 m_processTicks[processCount] = {};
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

// A store with the given included widgets shown and ready, each in its web
// view in one window laid out as a dashboard page.
class Dashboard {
public:
    Dashboard(const QStringList &widgets, qsizetype noteBytes)
    {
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

        m_window.resize(2560, 720);
        const int columns = 6;
        const int width = 2560 / columns;
        for (int i = 0; i < widgets.size(); ++i) {
            const QString &id = widgets[i];
            const auto package = m_store->widgets().package(WidgetKind{id});
            if (!package)
                qFatal("No included widget %s", qPrintable(id));
            auto *widget = new WebWidget(*package, m_store->widgets().sdkDirectory(), id, *m_services, &m_window);
            widget->setGeometry((i % columns) * width, (i / columns) * 360, width, 360);
            auto *endpoint = widget->findChild<WidgetMessageEndpoint *>();
            if (!endpoint)
                qFatal("No endpoint in widget %s", qPrintable(id));
            m_widgets.push_back(widget);
            m_sent.push_back({});
            QObject::connect(endpoint, &WidgetMessageEndpoint::stateChanges, &m_window,
                             [this, i](const QJsonObject &changes) {
                                 ++m_pushes;
                                 if (!m_counting)
                                     return;
                                 Sent &sent = m_sent[i];
                                 ++sent.messages;
                                 sent.last = QJsonDocument(changes).toJson(QJsonDocument::Compact).size();
                                 sent.characters += sent.last;
                                 sent.whole += m_services->stateBytes(m_widgets[i]->package().manifest, m_widgets[i]->instanceKey(), false).size();
                             });
        }
        m_window.show();
        // Every page loaded and ready, its relay listening.
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired() && !notReady().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (const QStringList late = notReady(); !late.isEmpty()) {
            m_problem = QStringLiteral("pages not ready after 60 s: ") + late.join(QStringLiteral(", "));
            return;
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
        // Those seconds came faster than real ones: a heavy page (a large
        // note) is still taking them in.
        if (const QStringList behind = pagesBehind(60'000); !behind.isEmpty())
            m_problem = QStringLiteral("pages without the last state after 60 s: ") + behind.join(u',');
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

    // The pages' own work (and their answers) done, untimed.
    void settle()
    {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The pages' turn between two seconds: until each shows the last
    // state, for at most the second that the application gives them.
    void letPagesTakeTheSecond() { pagesBehind(1'000); }

    // Why the dashboard cannot be measured; empty when it can.
    const QString &problem() const { return m_problem; }

    // Waits until every page shows the state of the last tick (its "now"),
    // so what was sent also arrived; the widgets that did not, if any.
    QStringList pagesBehind(int limitMs = 10'000)
    {
        const double now = double(m_time.now().toMSecsSinceEpoch());
        // Answers may come after the wait gave up.
        const auto shown = std::make_shared<std::vector<double>>(m_widgets.size(), 0);
        QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired()) {
            for (std::size_t i = 0; i < m_widgets.size(); ++i)
                m_widgets[i]->page()->runJavaScript(QStringLiteral("Vorn.state ? Vorn.state.now : 0"),
                                                    [shown, i](const QVariant &v) { (*shown)[i] = v.toDouble(); });
            settle();
            if (std::all_of(shown->cbegin(), shown->cend(), [now](double at) { return at == now; }))
                return {};
        }
        QStringList behind;
        for (std::size_t i = 0; i < m_widgets.size(); ++i)
            if ((*shown)[i] != now)
                behind << m_widgets[i]->instanceKey()
                              + ((*shown)[i] > 0 ? QStringLiteral(" (%1 s behind)").arg((now - (*shown)[i]) / 1000)
                                 : m_widgets[i]->failure() ? QStringLiteral(" (") + *m_widgets[i]->failure() + u')'
                                                           : QStringLiteral(" (no state at all)"));
        return behind;
    }

    void count(bool counting) { m_counting = counting; }
    // State pushes sent to any page since the dashboard was made.
    qint64 pushes() const { return m_pushes; }
    const std::vector<WebWidget *> &widgets() const { return m_widgets; }

    struct Sent {
        qint64 messages = 0;
        qint64 characters = 0;   // of the messages of changes
        qint64 whole = 0;        // of the whole states they stand for
        qint64 last = 0;
    };
    const std::vector<Sent> &sent() const { return m_sent; }

private:
    QStringList notReady() const
    {
        QStringList waiting;
        for (const WebWidget *widget : m_widgets)
            if (!widget->coordinator().isReady())
                waiting << widget->instanceKey();
        return waiting;
    }

    QTemporaryDir m_folder;
    MachineTree m_tree;
    BenchTime m_time;
    std::unique_ptr<VornStore> m_store;
    std::unique_ptr<StoreWidgetServices> m_services;
    QWidget m_window;
    std::vector<WebWidget *> m_widgets;
    std::vector<Sent> m_sent;
    bool m_counting = false;
    qint64 m_pushes = 0;
    QString m_problem;
};

// Ends the benchmark with an error when the pages are not there to push to.
bool measurable(benchmark::State &state, const Dashboard &dashboard)
{
    if (dashboard.problem().isEmpty())
        return true;
    state.SkipWithError(qPrintable(dashboard.problem()));
    return false;
}

// Ends it with an error when the timed seconds did not push every widget
// once a second, or what they sent did not reach the pages.
bool pushedEverySecond(benchmark::State &state, Dashboard &dashboard, qint64 pushes)
{
    const qint64 expected = qint64(state.iterations()) * qint64(dashboard.widgets().size());
    if (pushes < expected) {
        const std::string why = "the timed seconds sent " + std::to_string(pushes) + " pushes, not "
                                + std::to_string(expected);
        state.SkipWithError(why.c_str());
        return false;
    }
    if (const QStringList behind = dashboard.pagesBehind(); !behind.isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("pages without the last state: ") + behind.join(u',')));
        return false;
    }
    return true;
}

void runSeconds(benchmark::State &state, const QStringList &widgets, qsizetype noteBytes)
{
    Dashboard dashboard(widgets, noteBytes);
    if (!measurable(state, dashboard))
        return;
    // The pushes of one second leave in one turn of the event loop; each
    // second's pages get their turn untimed before the next. The time is
    // this thread's CPU time: the pages' renderers run on the same cores.
    const qint64 pushesBefore = dashboard.pushes();
    qint64 processCpu = 0;
    for (auto _ : state) {
        dashboard.letPagesTakeTheSecond();
        dashboard.prepareTick();
        const qint64 thread = threadCpuNs();
        const qint64 process = processCpuNs();
        QCoreApplication::processEvents();   // the queued pushes
        state.SetIterationTime(double(threadCpuNs() - thread) / 1e9);
        processCpu += processCpuNs() - process;
    }
    if (!pushedEverySecond(state, dashboard, dashboard.pushes() - pushesBefore))
        return;
    // What the seconds sent, counted apart from the timed ones.
    constexpr int countedSeconds = 60;
    dashboard.count(true);
    for (int second = 0; second < countedSeconds; ++second) {
        dashboard.letPagesTakeTheSecond();
        dashboard.prepareTick();
        QCoreApplication::processEvents();
    }
    dashboard.count(false);
    qint64 messages = 0, characters = 0, whole = 0;
    for (const Dashboard::Sent &sent : dashboard.sent()) {
        messages += sent.messages;
        characters += sent.characters;
        whole += sent.whole;
    }
    if (characters == 0) {
        state.SkipWithError("the counted seconds sent no characters");
        return;
    }
    state.counters["widgets"] = double(widgets.size());
    // The engine's own threads of this process too, which wall time would
    // mix with whatever else ran on the machine.
    state.counters["processCpuUs"] = double(processCpu) / 1000.0 / double(state.iterations());
    state.counters["pushesPerTick"] = double(messages) / countedSeconds;
    state.counters["perPush"] = benchmark::Counter(double(state.iterations()) * double(messages) / countedSeconds,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["charsPerSecond"] = double(characters) / countedSeconds;
    state.counters["wholeCharsPerSecond"] = double(whole) / countedSeconds;
    for (int i = 0; i < widgets.size(); ++i) {
        const Dashboard::Sent &sent = dashboard.sent()[i];
        state.counters["chars_" + widgets[i].toStdString()] = double(sent.characters) / countedSeconds;
        state.counters["whole_" + widgets[i].toStdString()] =
            sent.messages ? double(sent.whole) / double(sent.messages) : 0;
    }
}

// One second of the twelve-widget page: the time per tick, and per push.
void tickTwelveWidgets(benchmark::State &state)
{
    runSeconds(state, twelveWidgets, 0);
}

// Each push of the twelve-widget page alone, as the widget's coordinator
// makes it in this process: build and compare the state, work out what
// changed and hand it to the channel, which writes it to the page's
// process. The time is this thread's CPU time of the pushes only; the
// counters give each widget's microseconds per push.
void pushTwelveWidgets(benchmark::State &state)
{
    Dashboard dashboard(twelveWidgets, 0);
    if (!measurable(state, dashboard))
        return;
    const auto &widgets = dashboard.widgets();
    std::vector<qint64> nanoseconds(widgets.size());
    qint64 pushed = 0;
    for (auto _ : state) {
        dashboard.settle();
        dashboard.prepareTick();
        qint64 tick = 0;
        const qint64 before = dashboard.pushes();
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            const qint64 start = threadCpuNs();
            widgets[i]->coordinator().publish();
            const qint64 spent = threadCpuNs() - start;
            nanoseconds[i] += spent;
            tick += spent;
        }
        pushed += dashboard.pushes() - before;
        state.SetIterationTime(double(tick) / 1e9);
        QCoreApplication::processEvents();   // the queued pushes, now without changes
    }
    if (!pushedEverySecond(state, dashboard, pushed))
        return;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        state.counters["us_" + twelveWidgets[int(i)].toStdString()] =
            double(nanoseconds[i]) / 1000.0 / double(state.iterations());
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

// Fixed counts: the untimed part of each second (the machine's files, the
// store's tick and the pages' turn) costs more than the timed one, and would
// stretch automatic iteration counts into minutes.
BENCHMARK(tickTwelveWidgets)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(pushTwelveWidgets)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(tickTwelveWidgetsLargeNote)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
// cpu, machine, notes and timer: the heaviest states and the lightest.
BENCHMARK(tickOneWidget)->Arg(0)->Arg(5)->Arg(7)->Arg(8)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
