/*
 * Exercises the integration hub, which answers widget reads through snapshot(), runs widget
 * commands through perform() and refreshes its services from a tick() called once a second. The
 * fixture builds the hub from scripted fakes that share one Script and append each call they
 * receive to script.log. It adds a real ActivityService over a fake system tree and process
 * runner, and a project factory keyed by folder. Tests move the ManualTime clock, call tick(),
 * then settle() so queued tasks run, and compare the calls logged. perform() turns the callback
 * API into a return value and checks that no answer arrives before the call returns.
 */
#include "integrations/GitProjectService.h"
#include "integrations/IntegrationServices.h"
#include "integrations/OrganizerStoreService.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"

#include "FakeOrganizerStore.h"
#include "FakeProcessRunner.h"
#include "QtPrinters.h"
#include "ScriptedServices.h"
#include "support/WaitUntil.h"
#include "SystemTree.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;
using tavlora::test::ManualTime;
using tavlora::test::SystemTree;

namespace {

// Support folder handed to the hub; the project factory below strips this prefix from each project
// folder to name its fake.
const char *directory = "/support/Vorn";

class IntegrationServicesTest : public ::testing::Test {
protected:
    IntegrationServicesTest()
    {
        // Answers every process the activity service starts without scripting. A program whose
        // path ends in ps gets a one-line process list; anything else gets a ping reply whose
        // time=9.5 ms is the latency later expected as 9.5.
        runner.autoAnswer = [](const FakeProcessRunner::Call &call) -> Result<QString> {
            if (call.program.endsWith(QLatin1String("ps")))
                return QStringLiteral("  1 0.0 100 init\n");
            return QStringLiteral("64 bytes from 1.1.1.1: icmp_seq=1 ttl=57 time=9.5 ms\n");
        };
        // An empty interface list for the fake proc/net/dev, so the file exists but has no traffic
        // to count.
        tree.netDev({});
        makeHub(QString::fromLatin1(directory), std::make_unique<FakeOrganizer>(script),
                [this](const QString &folder) {
                    // Name each project by its folder below the support folder.
                    QString name = folder.mid(qstrlen(directory));
                    // For the support folder itself the rest is empty and the project is named
                    // shared. For a folder ending in /Instances/dw== the rest starts with a slash
                    // that mid(1) drops, giving the Instances/dw== prefix seen in script.log.
                    name = name.isEmpty() ? QStringLiteral("shared") : name.mid(1);
                    return std::make_unique<FakeProject>(script, name);
                });
    }

    // Uses scripted fakes for spotify, audio and ai, a real ActivityService over the fake tree and
    // runner, and the organizer and project factory the caller chooses. Calling it again replaces
    // hub, destroying the previous one, and connects the new hub's changed signal to the same
    // counter.
    void makeHub(const QString &folder, std::unique_ptr<OrganizerService> organizer, ProjectServiceFactory projects)
    {
        IntegrationServices::Services s;
        s.spotify = std::make_unique<FakeSpotify>(script);
        s.audio = std::make_unique<FakeAudio>(script);
        s.organizer = std::move(organizer);
        // The probe host matches the reply in autoAnswer, and the reader is rooted at the fake
        // tree, so block devices and other readings come from files the tests write.
        s.activity = std::make_unique<ActivityService>(time, QStringLiteral("1.1.1.1"), runner.runner(),
                                                       SystemReader(tree.root()), [] { return QHash<QString, QString>(); });
        s.ai = std::make_unique<FakeAI>(script);
        s.makeProject = std::move(projects);
        // The one ManualTime fills both of the hub's time parameters, so time.advance() both moves
        // its clock and, as settle() relies on, runs what the hub has queued.
        hub = std::make_unique<IntegrationServices>(folder, time, time, std::move(s));
        // Counts changed signals so tests can tell a command that changed state (one signal) from
        // a failure or a bare tick (none).
        QObject::connect(hub.get(), &IntegrationServices::changed, [this] { ++changes; });
    }

    // Lets chained work finish: advance(0) runs tasks queued on the clock and
    // FakeProcessRunner::settle() delivers finished process results. Three rounds cover a task
    // that starts a process whose answer queues yet another task.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            time.advance(0);
            FakeProcessRunner::settle();
        }
    }

    // Sends a command for instance w unless told otherwise and returns its reply. If none arrives
    // even after settle(), the expectation fails and an Error "no reply" is returned rather than
    // reading an empty optional.
    Result<void> perform(const QString &command, const QJsonObject &payload = {},
                         const QString &instance = QStringLiteral("w"))
    {
        std::optional<Result<void>> reply;
        hub->perform(command, payload, instance, [&](Result<void> r) { reply = r; });
        // The hub must defer its answer; a reply already set here means the callback ran inside
        // perform().
        EXPECT_FALSE(reply.has_value()) << "answered from inside perform()";
        settle();
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(Result<void>(Error{"no reply"}));
    }

    // Snapshots every permission for instance w, which marks each service as recently read. Ticks
    // refresh only services read within the last five seconds, as
    // ReadsStayRecentForLessThanFiveSeconds shows.
    void readAll()
    {
        for (const QString &p : IntegrationServices::permissions())
            hub->snapshot(p, QStringLiteral("w"));
    }

    // One second later: the tick and then the tasks it started.
    QStringList tickOnce()
    {
        // Cleared first so the returned log holds only what this tick started, both inside tick()
        // and in the tasks settle() runs afterwards.
        script.log.clear();
        time.advance(1000);
        hub->tick();
        settle();
        return script.log;
    }

    // Manual clock; nothing moves unless a test advances it.
    ManualTime time;
    // Records each process started in runner.calls and answers it through autoAnswer.
    FakeProcessRunner runner;
    // Fake root holding the proc and sys files the ActivityService reads.
    SystemTree tree;
    // Shared by every scripted fake. Each appends its calls to log, and a set failure makes them
    // fail with that error, as FailuresPassThroughWithoutChange shows.
    Script script;
    std::unique_ptr<IntegrationServices> hub;
    int changes = 0;
};

} // namespace

// Both tables are static: permissions in a fixed order, and 18 commands each paired with a
// permission from that list. Commands are looked up exactly as written, so AI.refresh maps to an
// empty permission.
TEST(IntegrationTables, PermissionsAndCommands)
{
    EXPECT_EQ(IntegrationServices::permissions(),
              (QStringList{"spotify", "audio", "calendar", "reminders", "activity", "automations", "project", "ai"}));
    const auto &commands = IntegrationServices::commands();
    ASSERT_EQ(commands.size(), 18);
    EXPECT_EQ(commands.first(), std::make_pair(QStringLiteral("ai.refresh"), QStringLiteral("ai")));
    EXPECT_EQ(commands.last(), std::make_pair(QStringLiteral("project.refresh"), QStringLiteral("project")));
    for (const auto &[command, permission] : commands) {
        EXPECT_TRUE(IntegrationServices::permissions().contains(permission)) << command.toStdString();
        EXPECT_EQ(IntegrationServices::permissionFor(command), permission);
    }
    EXPECT_EQ(IntegrationServices::permissionFor(QStringLiteral("AI.refresh")), QString());
}

TEST_F(IntegrationServicesTest, SnapshotRoutesEachPermission)
{
    // Each scripted fake answers a read with its own service name, and automations is answered
    // from the shared project's shortcut list. A name with no service gives an empty object.
    const struct {
        const char *permission;
        QJsonObject expected;
    } cases[] = {
        {"ai", {{"service", "ai"}}},
        {"spotify", {{"service", "spotify"}}},
        {"audio", {{"service", "audio"}}},
        {"calendar", {{"service", "calendar"}}},
        {"reminders", {{"service", "reminders"}}},
        {"automations", {{"shortcuts", QJsonArray{"Backup", "Lights"}}, {"status", "Ready"}}},
        {"metrics", {}},
        {"anything", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.permission);
        EXPECT_EQ(hub->snapshot(QString::fromLatin1(c.permission), QStringLiteral("w")), c.expected);
        // A read marks its name recent even when no service answers to it, as metrics and anything
        // show.
        EXPECT_TRUE(hub->isRecent(QString::fromLatin1(c.permission)));
    }
    // The activity state comes from the real ActivityService, so only its key count, seven, is
    // checked.
    EXPECT_EQ(hub->snapshot(QStringLiteral("activity"), QStringLiteral("w")).size(), 7);
    // Reads call no service directly; the refreshes a first read queues would need settle() to
    // appear.
    EXPECT_TRUE(script.log.isEmpty());
}

// The instance project-status shares the hub's own project, built for the support folder itself
// and so named shared. Any other instance gets its own service in a folder under Instances named
// by instanceFolderName, made once and then reused.
TEST_F(IntegrationServicesTest, ProjectServicesPerInstance)
{
    EXPECT_EQ(hub->snapshot(QStringLiteral("project"), QStringLiteral("project-status")),
              (QJsonObject{{"project", "shared"}}));
    EXPECT_EQ(&hub->projectFor(QStringLiteral("project-status")), &hub->project());
    // Instance ids that differ only in their last character still get different folders.
    EXPECT_EQ(hub->snapshot(QStringLiteral("project"), QStringLiteral("ab?")),
              (QJsonObject{{"project", "Instances/YWI_"}}));
    EXPECT_EQ(hub->snapshot(QStringLiteral("project"), QStringLiteral("ab>")),
              (QJsonObject{{"project", "Instances/YWI+"}}));
    EXPECT_EQ(&hub->projectFor(QStringLiteral("ab?")), &hub->projectFor(QStringLiteral("ab?")));
    EXPECT_EQ(IntegrationServices::instanceFolderName(QStringLiteral("git@A1B2")), QStringLiteral("Z2l0QEExQjI="));
}

// With every service read each second, the logs show each rate. Audio and spotify refresh every
// tick, ai every second tick, and the calendar, reminders and every project instance every
// fifteenth. The activity service pings on ticks 5, 10 and 15.
TEST_F(IntegrationServicesTest, TickRefreshesReadServicesEachAtItsRate)
{
    // Enables the probe so the activity refreshes on ticks 5, 10 and 15 run /usr/bin/ping through
    // runner.
    hub->activity().setLatencyEnabled(true);
    // A read for another instance creates its project, so tick 15 refreshes three projects:
    // shared, w's and this one.
    hub->snapshot(QStringLiteral("project"), QStringLiteral("ab?"));   // a second project instance
    readAll();
    // Runs the refreshes the first reads queue, so tick 1's log holds only what the tick started.
    settle();   // the refreshes of the first reads
    QMap<int, QStringList> logs;
    for (int tick = 1; tick <= 15; ++tick) {
        readAll();
        logs[tick] = tickOnce();
        // The process list is read on a worker thread; one still running
        // would drop the next.
        ASSERT_TRUE(tavlora::test::waitUntil([&] { return !hub->activity().isListingProcesses(); }));
    }
    // audio.refresh leads each log because it runs inside tick() itself while the others are
    // queued tasks, as TasksRunAfterTheTickHasReturned shows.
    EXPECT_EQ(logs[1], (QStringList{"audio.refresh", "spotify.refresh"}));
    // Tick 2 adds ai, whose rate is every second tick.
    EXPECT_EQ(logs[2], (QStringList{"audio.refresh", "ai.refresh", "spotify.refresh"}));
    EXPECT_EQ(logs[5], (QStringList{"audio.refresh", "spotify.refresh"}));
    EXPECT_EQ(logs[15], (QStringList{"audio.refresh", "spotify.refresh", "organizer.refresh events",
                                     "organizer.refresh reminders", "shared.refresh", "Instances/YWI_.refresh",
                                     "Instances/dw==.refresh"}));
    // The process list (read from /proc) and then the probe, on ticks 5, 10 and 15.
    QStringList programs;
    for (const auto &call : runner.calls)
        programs << call.program;
    // runner saw only the three pings; the ps answer in autoAnswer goes unused here.
    EXPECT_EQ(programs, (QStringList{"/usr/bin/ping", "/usr/bin/ping", "/usr/bin/ping"}));
    // 9.5 is the time= value in autoAnswer's ping reply.
    EXPECT_EQ(hub->activity().latency(), 9.5);
    EXPECT_EQ(hub->ticks(), 15);
}

// The calendar, the reminders and each project are read at once when a
// widget first asks for them, and from then on at the tick's own rate.
TEST_F(IntegrationServicesTest, FirstReadsRefreshTheSlowStatesAtOnce)
{
    readAll();
    hub->snapshot(QStringLiteral("project"), QStringLiteral("project-status"));
    EXPECT_TRUE(script.log.isEmpty());   // not from inside the read
    settle();
    // One refresh each for calendar, reminders, instance w's project and the shared one, from the
    // first reads alone; ab? has not been read yet.
    EXPECT_EQ(script.log, (QStringList{"organizer.refresh events", "organizer.refresh reminders",
                                       "Instances/dw==.refresh", "shared.refresh"}));
    // None of it waited for a tick.
    EXPECT_EQ(hub->ticks(), 0);

    // The five calls that belong to the fifteen-second rate.
    const QStringList slow{"organizer.refresh events", "organizer.refresh reminders", "Instances/dw==.refresh",
                           "shared.refresh", "Instances/YWI_.refresh"};
    const auto readSlow = [&] {
        for (const char *permission : {"calendar", "reminders", "project"})
            hub->snapshot(QString::fromLatin1(permission), QStringLiteral("w"));
        hub->snapshot(QStringLiteral("project"), QStringLiteral("ab?"));   // another instance's first read
    };
    script.log.clear();
    readSlow();
    settle();
    // Only ab?'s first read starts a refresh; the others were read before and now wait for the
    // tick's rate.
    EXPECT_EQ(script.log, QStringList{"Instances/YWI_.refresh"});
    // Ticks 1 to 14 refresh none of the slow services, although every one is read each second.
    for (int tick = 1; tick < 15; ++tick) {
        readSlow();
        for (const QString &call : tickOnce())
            EXPECT_FALSE(slow.contains(call)) << tick << " " << call.toStdString();
    }
    readSlow();
    // Tick 15 refreshes all five.
    const QStringList fifteenth = tickOnce();
    for (const QString &call : slow)
        EXPECT_TRUE(fifteenth.contains(call)) << call.toStdString();
}

// Just after start, with a calendar service that has not looked for its
// calendars yet and a project chosen in an earlier run: the first states
// say nothing false, and the real ones follow without waiting for a tick.
TEST_F(IntegrationServicesTest, TheFirstStatesAfterStartAreTheRealOnes)
{
    // A support folder whose project settings already name a project.
    const TempDir support;
    support.write(GitProjectService::settingsFile, R"({"project": "/home/ana/atlas"})");
    auto calendars = std::make_unique<FakeOrganizerStore>();
    FakeOrganizerStore &store = *calendars;
    // Event access not yet known, as before the store has asked.
    store.eventAccess = OrganizerStore::Access::notDetermined;
    CalendarEvent review{QStringLiteral("e1"), QStringLiteral("Review"), QStringLiteral("Work"),
                         time.now().addSecs(3600), time.now().addSecs(7200)};
    store.storedEvents = {review};
    FakeProcessRunner git;
    git.autoAnswer = [](const FakeProcessRunner::Call &call) -> Result<QString> {
        // Takes the argument right after protocol.ext.allow=never as the git verb. If that option
        // were absent, indexOf gives -1 and the first argument would be taken.
        const QString verb = call.arguments.at(call.arguments.indexOf(QStringLiteral("protocol.ext.allow=never")) + 1);
        if (verb == QLatin1String("rev-parse"))
            return QStringLiteral("main\n");
        if (verb == QLatin1String("status"))
            return QStringLiteral("?? b.txt");
        if (verb == QLatin1String("log"))
            return QStringLiteral("1a2b3c4 First commit\n");
        // Any other git verb fails.
        return Error{QStringLiteral("no such key")};
    };
    // A real OrganizerStoreService over the fake store and a real GitProjectService factory
    // replace the fakes, with every git command answered by the lambda above.
    makeHub(support.path(),
            std::make_unique<OrganizerStoreService>(std::move(calendars), time, QStringList(), nullptr),
            GitProjectService::factory(nullptr, git.runner(), ShortcutsProgram{}));
    const auto state = [&](const char *permission) {
        return hub->snapshot(QString::fromLatin1(permission), QStringLiteral("project-status"));
    };

    // An empty object while event access is undetermined.
    EXPECT_EQ(state("calendar"), QJsonObject());
    // Before git has answered, the project state has only what the settings file gives:
    // configured, and the folder's last component as name.
    EXPECT_EQ(state("project"), (QJsonObject{{"configured", true}, {"name", "atlas"}}));

    settle();
    // Granting access and then answering every pending store request lets the calendar service
    // finish its first look.
    store.eventAccess = OrganizerStore::Access::granted;   // the calendar service has looked
    store.answerAll();
    // Polls, settling the process runner each time, until the git answers have reached the project
    // state.
    ASSERT_TRUE(tavlora::test::waitUntil([&] {
        FakeProcessRunner::settle();
        return state("project").contains(QStringLiteral("branch"));
    }));
    // changes counts the one status line; build reports that no build log was chosen.
    EXPECT_EQ(state("project"), (QJsonObject{{"configured", true}, {"name", "atlas"}, {"branch", "main"},
                                             {"commit", "1a2b3c4 First commit"}, {"changes", 1},
                                             {"build", "No build log selected"}}));
    const QJsonObject calendar = state("calendar");
    EXPECT_EQ(calendar[QStringLiteral("authorized")], true);
    EXPECT_EQ(calendar[QStringLiteral("events")].toArray().size(), 1);
    // Both real states arrived without a single tick.
    EXPECT_EQ(hub->ticks(), 0);
}

TEST_F(IntegrationServicesTest, TasksRunAfterTheTickHasReturned)
{
    readAll();
    settle();
    script.log.clear();
    time.advance(1000);
    hub->tick();
    // Right after tick() returns, only audio's refresh has run.
    EXPECT_EQ(script.log, QStringList{"audio.refresh"});
    settle();
    // spotify's refresh was queued and runs only once settle() pumps the clock.
    EXPECT_EQ(script.log, (QStringList{"audio.refresh", "spotify.refresh"}));
    EXPECT_EQ(changes, 0);   // the tick itself reports nothing
}

// A read at second 0 keeps audio and spotify refreshing on ticks 1 to 4. From tick 5 on neither
// refreshes, and audio gets stopMicrophone on each tick instead.
TEST_F(IntegrationServicesTest, ReadsStayRecentForLessThanFiveSeconds)
{
    hub->snapshot(QStringLiteral("spotify"), QStringLiteral("w"));
    hub->snapshot(QStringLiteral("audio"), QStringLiteral("w"));
    for (int second = 1; second <= 4; ++second)
        EXPECT_EQ(tickOnce(), (QStringList{"audio.refresh", "spotify.refresh"})) << second;
    // Exactly five seconds after the read: no longer recent.
    EXPECT_EQ(tickOnce(), QStringList{"audio.stopMicrophone"});
    // stopMicrophone repeats on every tick while audio stays unread.
    EXPECT_EQ(tickOnce(), QStringList{"audio.stopMicrophone"});
    // activity was never read, so no process or ping ran.
    EXPECT_TRUE(runner.calls.isEmpty());
}

// Block devices are sampled only on ticks within five seconds of the read. sdb, added after tick
// 1, appears by tick 4, and its removal before tick 5 goes unseen.
TEST_F(IntegrationServicesTest, ActivityIsSampledOnlyWhileRead)
{
    tree.block(QStringLiteral("sda"), "8:0", 0, 0);
    hub->snapshot(QStringLiteral("activity"), QStringLiteral("w"));
    tickOnce();
    // Tick 1 is within five seconds of the read, so sda is sampled.
    EXPECT_EQ(hub->activity().disks().size(), 1);
    tree.block(QStringLiteral("sdb"), "8:16", 0, 0);
    for (int tick = 2; tick <= 4; ++tick)
        tickOnce();
    EXPECT_EQ(hub->activity().disks().size(), 2);
    // Five seconds after the read: no sample, no process list on tick 5.
    QDir(tree.root() + QStringLiteral("/sys/block/sdb")).removeRecursively();
    tickOnce();
    // Still two, because tick 5 took no sample to notice sdb was gone.
    EXPECT_EQ(hub->activity().disks().size(), 2);
    EXPECT_TRUE(runner.calls.isEmpty());
}

// A slow service refreshes on its fifteenth tick only if it was read less than five seconds before
// that tick.
TEST_F(IntegrationServicesTest, SlowRatesNeedARecentReadOnTheirTick)
{
    hub->snapshot(QStringLiteral("calendar"), QStringLiteral("w"));
    settle();   // the first read's own refresh
    // Read once at second 9: recent for the ticks at 10 to 13 only.
    for (int tick = 1; tick <= 15; ++tick) {
        if (tick == 10)
            hub->snapshot(QStringLiteral("calendar"), QStringLiteral("w"));
        // Tick 15 comes six seconds after the read at second 9, so it misses.
        EXPECT_FALSE(tickOnce().contains(QStringLiteral("organizer.refresh events"))) << tick;
    }
    for (int tick = 16; tick <= 30; ++tick) {
        // Read at second 26, before tick 27 advances the clock; tick 30 is four seconds later, so
        // it alone refreshes the calendar.
        if (tick == 27)
            hub->snapshot(QStringLiteral("calendar"), QStringLiteral("w"));
        EXPECT_EQ(tickOnce().contains(QStringLiteral("organizer.refresh events")), tick == 30) << tick;
    }
}

// Each command must reach exactly one service call and report one change. Fields that are missing
// or of the wrong JSON type fall back to the defaults visible in the logged call.
TEST_F(IntegrationServicesTest, CommandsReachTheirServiceWithArgumentDefaults)
{
    const struct {
        const char *command;
        QJsonObject payload;
        const char *call;
    } cases[] = {
        {"ai.refresh", {}, "ai.refresh"},
        {"ai.connectClaude", {}, "ai.connectClaude"},
        {"spotify.connect", {}, "spotify.connect"},
        {"spotify.control", {}, "spotify.command  value=none uri=none"},
        {"spotify.control", {{"action", "volume"}, {"value", "50"}, {"uri", 7}}, "spotify.command volume value=none uri=none"},
        {"spotify.control", {{"action", "seek"}, {"value", 42.5}, {"uri", "spotify:track:1"}},
         "spotify.command seek value=42.5 uri=spotify:track:1"},
        {"audio.volume", {{"value", 0.25}}, "audio.setVolume 0.25"},
        {"audio.mute", {}, "audio.mute"},
        {"audio.output", {{"id", 73}}, "audio.output "},
        {"audio.output", {{"id", "73"}}, "audio.output 73"},
        {"audio.microphone", {}, "audio.microphone"},
        {"calendar.connect", {}, "organizer.authorize events"},
        {"calendar.join", {{"id", "e1"}}, "organizer.join e1"},
        {"reminders.connect", {}, "organizer.authorize reminders"},
        {"reminders.complete", {}, "organizer.complete "},
        {"automations.refresh", {}, "shared.loadShortcuts"},
        {"automations.run", {{"name", "Backup"}}, "shared.runShortcut Backup"},
        {"project.choose", {}, "Instances/dw==.choose folder"},
        {"project.buildLog", {}, "Instances/dw==.choose log"},
        {"project.refresh", {}, "Instances/dw==.refresh"},
    };
    // No action gives an empty word in the logged call, hence the double space, and none for value
    // and uri. A value given as a string, a uri given as a number and a numeric audio.output id
    // are each dropped as the wrong type. Automations go to the shared project and project
    // commands to instance w's own.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        script.log.clear();
        changes = 0;
        const Result<void> reply = perform(QString::fromLatin1(c.command), c.payload);
        EXPECT_TRUE(reply.ok());
        EXPECT_EQ(script.log, QStringList{QString::fromUtf8(c.call)});
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(IntegrationServicesTest, FailuresPassThroughWithoutChange)
{
    // With no value the volume falls back to -1 and the call is still made; the error it returns
    // comes back unchanged.
    Result<void> reply = perform(QStringLiteral("audio.volume"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, QStringLiteral("Invalid volume"));
    EXPECT_EQ(script.log, QStringList{"audio.setVolume -1"});

    // Once script.failure is set every fake fails, and each command's reply carries that message
    // whatever the service.
    script.failure = Error{QStringLiteral("Connect Spotify first")};
    for (const char *command : {"spotify.control", "ai.connectClaude", "reminders.complete", "automations.run"}) {
        SCOPED_TRACE(command);
        reply = perform(QString::fromLatin1(command));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, QStringLiteral("Connect Spotify first"));
    }
    // No failed command emits changed.
    EXPECT_EQ(changes, 0);
}

TEST_F(IntegrationServicesTest, UnknownCommandsAreRefused)
{
    // Commands match exactly: wrong case, a bare permission name and the empty string are all
    // refused before any service is called.
    for (const char *command : {"nope", "AI.refresh", "activity.Latency", "metrics", ""}) {
        SCOPED_TRACE(command);
        const Result<void> reply = perform(QString::fromLatin1(command));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, QStringLiteral("Unknown integration command"));
    }
    EXPECT_TRUE(script.log.isEmpty());
    EXPECT_EQ(changes, 0);
}

TEST_F(IntegrationServicesTest, LatencyCommandTogglesTheProbe)
{
    // The first toggle turns the probe on and measures at once, so one ping ran.
    EXPECT_TRUE(perform(QStringLiteral("activity.latency")).ok());
    ASSERT_EQ(runner.calls.size(), 1);   // measured at once
    QJsonObject activity = hub->snapshot(QStringLiteral("activity"), QStringLiteral("w"));
    EXPECT_EQ(activity[QStringLiteral("latency")], 9.5);
    EXPECT_EQ(activity[QStringLiteral("latencyEnabled")], true);
    // The message names the probe host passed to ActivityService.
    EXPECT_EQ(activity[QStringLiteral("latencyMessage")], QStringLiteral("Round trip to 1.1.1.1"));

    changes = 0;
    // The second toggle turns the probe off: latency is cleared to null, no new ping runs, and
    // changed fires once.
    EXPECT_TRUE(perform(QStringLiteral("activity.latency")).ok());
    activity = hub->snapshot(QStringLiteral("activity"), QStringLiteral("w"));
    EXPECT_TRUE(activity[QStringLiteral("latency")].isNull());
    EXPECT_EQ(activity[QStringLiteral("latencyEnabled")], false);
    EXPECT_EQ(activity[QStringLiteral("latencyMessage")], QStringLiteral("Latency probe is off"));
    EXPECT_EQ(runner.calls.size(), 1);
    EXPECT_EQ(changes, 1);
}

// A hub built with standardServices shows these states before any refresh has finished.
TEST(IntegrationStandardServices, InitialStatesOfThisBuild)
{
    ManualTime time;
    HostSettings settings;
    settings.desktopCalendars = false;   // the first read's refresh must not start the session's calendar service
    IntegrationServices hub(QStringLiteral("/support/Vorn"), time, time,
                            IntegrationServices::standardServices(time, settings));
    const auto state = [&](const char *p) { return hub.snapshot(QString::fromLatin1(p), QStringLiteral("w")); };
    EXPECT_EQ(state("ai"), (QJsonObject{{"sessions", QJsonArray()}, {"message", "Looking for local sessions…"}}));
    EXPECT_EQ(state("spotify"),
              (QJsonObject{{"connected", false}, {"message", "Connect Spotify to control the desktop app."}}));
    EXPECT_EQ(state("calendar"), QJsonObject());
    EXPECT_EQ(state("reminders"), QJsonObject());
    EXPECT_EQ(state("automations"),
              (QJsonObject{{"shortcuts", QJsonArray()}, {"status", "Refresh to load your shortcuts"}}));
    // No project is configured in this support folder.
    EXPECT_EQ(state("project"), (QJsonObject{{"configured", false}}));
    // audio stays empty until a tick; after one it has eight keys, with volume null.
    EXPECT_EQ(state("audio"), QJsonObject());
    time.advance(1000);
    hub.tick();
    EXPECT_EQ(state("audio").size(), 8);
    EXPECT_TRUE(state("audio")[QStringLiteral("volume")].isNull());
}
