/*
 * Exercises ActivityService, which samples disk and network counters from a fake system tree,
 * lists processes, and runs a latency probe through an injected process runner, exposing each as
 * JSON. The fixture wires the service to a SystemTree root, a ManualTime clock whose advance
 * drives both elapsed time and pending timers, a FakeProcessRunner whose recorded calls are
 * answered by hand, and an address map read through a lambda. Rates are bytes per second between
 * two samples, so most tests write counters, advance the clock and sample again. The static
 * parsers are checked on their own, and one test runs on the real machine.
 */
#include "integrations/ActivityService.h"
#include "support/ManualTime.h"

#include "FakeProcessRunner.h"
#include "QtPrinters.h"
#include "support/WaitUntil.h"
#include "SystemTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::FakeProcessRunner;
using tavlora::test::ManualTime;
using tavlora::test::SystemTree;

namespace {

// A complete ping reply whose single time= value, 12.4 ms, is what parseRoundTrip should return.
const char *pingReply = "PING 1.1.1.1 (1.1.1.1) 56(84) bytes of data.\n"
                        "64 bytes from 1.1.1.1: icmp_seq=1 ttl=57 time=12.4 ms\n\n"
                        "--- 1.1.1.1 ping statistics ---\n"
                        "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
                        "rtt min/avg/max/mdev = 12.4/12.4/12.4/0.000 ms\n";

class ActivityServiceTest : public ::testing::Test {
protected:
    // service is declared last, so tree, time, runner and addresses are built before it. The
    // lambda reads addresses on each call, so tests can fill the map after construction.
    ActivityServiceTest()
        : service(time, QStringLiteral("1.1.1.1"), runner.runner(), SystemReader(tree.root()),
                  [this] { return addresses; }, &time)
    {
        // Every fixture test starts with one disk, sda, at zero counters, and an empty interface
        // list.
        tree.block(QStringLiteral("sda"), "8:0", 0, 0);
        tree.netDev({});
    }

    // Returns an empty object when no disk of that name is listed, which lets tests check that a
    // disk has disappeared.
    QJsonObject disk(const QString &name) const
    {
        for (const QJsonValue &d : service.disks()) {
            if (d[QStringLiteral("name")] == name)
                return d.toObject();
        }
        return {};
    }

    SystemTree tree;
    ManualTime time;
    FakeProcessRunner runner;
    QHash<QString, QString> addresses;
    ActivityService service;
};

QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

} // namespace

TEST_F(ActivityServiceTest, SnapshotHasSevenKeysWithExplicitNulls)
{
    int changes = 0;
    QObject::connect(&service, &ActivityService::changed, [&] { ++changes; });
    service.sample();
    const QJsonObject s = service.snapshot();
    // Keys come back in QJsonObject's sorted order, and processError and latency are present as
    // explicit nulls rather than missing.
    EXPECT_EQ(s.keys(), (QStringList{"disks", "interfaces", "latency", "latencyEnabled", "latencyMessage",
                                     "processError", "processes"}));
    EXPECT_TRUE(s[QStringLiteral("processError")].isNull());
    EXPECT_TRUE(s[QStringLiteral("latency")].isNull());
    EXPECT_EQ(s[QStringLiteral("latencyEnabled")], false);
    EXPECT_EQ(s[QStringLiteral("latencyMessage")], QStringLiteral("Latency probe is off"));
    EXPECT_EQ(changes, 0);   // sampling reports nothing by itself
}

TEST_F(ActivityServiceTest, DiskRatesAndHistories)
{
    // The first sample only stores counters, so read and write are null and the histories are
    // empty.
    service.sample();
    QJsonObject sda = disk(QStringLiteral("sda"));
    EXPECT_EQ(sda[QStringLiteral("id")], QStringLiteral("2048"));   // 8:0
    EXPECT_TRUE(sda[QStringLiteral("read")].isNull());
    EXPECT_TRUE(sda[QStringLiteral("write")].isNull());
    EXPECT_EQ(sda[QStringLiteral("readHistory")], QJsonArray());

    // Two seconds after the first sample, 2048 read bytes give 2048/2 = 1024 B/s and 4096 write
    // bytes give 4096/2 = 2048 B/s; each rate is appended to its history.
    tree.block(QStringLiteral("sda"), "8:0", 4, 8);   // 2048 and 4096 bytes
    time.advance(2000);
    service.sample();
    sda = disk(QStringLiteral("sda"));
    EXPECT_EQ(sda[QStringLiteral("read")], 1024.0);
    EXPECT_EQ(sda[QStringLiteral("write")], 2048.0);
    EXPECT_EQ(sda[QStringLiteral("readHistory")], numbers({1024.0}));

    // Counters that fall give no rates and leave the histories alone.
    tree.block(QStringLiteral("sda"), "8:0", 2, 8);
    time.advance(1000);
    service.sample();
    sda = disk(QStringLiteral("sda"));
    // Only reads fell (4 to 2), yet writeHistory gains nothing either, so one falling counter
    // withholds both of the disk's rates.
    EXPECT_TRUE(sda[QStringLiteral("read")].isNull());
    EXPECT_EQ(sda[QStringLiteral("writeHistory")], numbers({2048.0}));

    // The histories keep the last 90 rates.
    for (int i = 1; i <= 91; ++i) {
        // Each pass adds 2 read sectors per second and no writes, so all 91 new write rates are 0.
        // Together with the earlier 2048 that makes 92 entries, the oldest two are dropped, and
        // the first kept write rate is 0.
        tree.block(QStringLiteral("sda"), "8:0", 2 + quint64(i) * 2, 8);
        time.advance(1000);
        service.sample();
    }
    sda = disk(QStringLiteral("sda"));
    EXPECT_EQ(sda[QStringLiteral("readHistory")].toArray().size(), 90);
    EXPECT_EQ(sda[QStringLiteral("writeHistory")].toArray().size(), 90);
    EXPECT_EQ(sda[QStringLiteral("writeHistory")].toArray().first(), 0.0);
}

TEST_F(ActivityServiceTest, DisksComeAndGoAndSortByName)
{
    // sda2 and sda10 have statistics, while loop0, the zero-size nbd0 and sdz without a stat file
    // are all absent from the listing that follows.
    tree.block(QStringLiteral("sda2"), "8:2", 10, 10);
    tree.block(QStringLiteral("sda10"), "8:10", 10, 10);
    tree.block(QStringLiteral("loop0"), "7:0", 10, 10);
    tree.block(QStringLiteral("nbd0"), "43:0", 10, 10, 0);   // empty device
    tree.write(QStringLiteral("sys/block/sdz/dev"), "8:240\n");   // no statistics
    tree.write(QStringLiteral("sys/block/sdz/size"), "100\n");
    service.sample();
    QStringList names;
    for (const QJsonValue &d : service.disks())
        names << d[QStringLiteral("name")].toString();
    // Names sort as plain strings, so sda10 comes before sda2.
    EXPECT_EQ(names, (QStringList{"sda", "sda10", "sda2"}));

    tree.block(QStringLiteral("sda2"), "8:2", 20, 20);
    time.advance(1000);
    service.sample();
    // sda2's counters rose, so one second later it has its first history entry.
    EXPECT_EQ(disk(QStringLiteral("sda2"))[QStringLiteral("readHistory")].toArray().size(), 1);

    // A disk that vanishes loses its history; when it returns it starts over.
    QDir(tree.root() + QStringLiteral("/sys/block/sda2")).removeRecursively();
    time.advance(1000);
    service.sample();
    EXPECT_TRUE(disk(QStringLiteral("sda2")).isEmpty());
    tree.block(QStringLiteral("sda2"), "8:2", 30, 30);
    time.advance(1000);
    service.sample();
    // On return, the first sample of sda2 is again only a baseline, giving a null rate even though
    // its counters rose past their last value.
    EXPECT_TRUE(disk(QStringLiteral("sda2"))[QStringLiteral("read")].isNull());
    EXPECT_EQ(disk(QStringLiteral("sda2"))[QStringLiteral("readHistory")], QJsonArray());
}

TEST_F(ActivityServiceTest, InterfacesWithAddressesFlagsAndRates)
{
    // Of these four interfaces, only eth0 and wlan0 are listed with the flags below, and eth0 is
    // listed first; lo and docker0 are left out.
    tree.netDev({{QStringLiteral("wlan0"), 100, 50},
                 {QStringLiteral("lo"), 5, 5},
                 {QStringLiteral("docker0"), 5, 5},
                 {QStringLiteral("eth0"), 1000, 500}});
    tree.netFlags(QStringLiteral("wlan0"), "0x1002");
    tree.netFlags(QStringLiteral("lo"), "0x9");
    tree.netFlags(QStringLiteral("docker0"), "0x1003");
    tree.netFlags(QStringLiteral("eth0"), "0x1003");
    // Only eth0 has an address, so wlan0 shows the "No IPv4 address" text; with flags 0x1002,
    // wlan0 is also reported as down.
    addresses = {{QStringLiteral("eth0"), QStringLiteral("192.168.1.20")}};
    service.sample();
    ASSERT_EQ(service.interfaces().size(), 2);
    EXPECT_EQ(service.interfaces()[0].toObject(),
              (QJsonObject{{"id", "eth0"}, {"address", "192.168.1.20"}, {"up", true},
                           {"download", QJsonValue::Null}, {"upload", QJsonValue::Null}}));
    EXPECT_EQ(service.interfaces()[1][QStringLiteral("address")], QStringLiteral("No IPv4 address"));
    EXPECT_EQ(service.interfaces()[1][QStringLiteral("up")], false);

    // Over 4 s, eth0 received 2000 and sent 1000 more bytes, giving 500 and 250 B/s. wlan0's
    // counters did not move, so its download is 0 rather than null.
    tree.netDev({{QStringLiteral("wlan0"), 100, 50}, {QStringLiteral("eth0"), 3000, 1500}});
    time.advance(4000);
    service.sample();
    EXPECT_EQ(service.interfaces()[0][QStringLiteral("download")], 500.0);
    EXPECT_EQ(service.interfaces()[0][QStringLiteral("upload")], 250.0);
    EXPECT_EQ(service.interfaces()[1][QStringLiteral("download")], 0.0);

    // An unreadable interface list keeps the last one.
    tree.remove(QStringLiteral("proc/net/dev"));
    time.advance(1000);
    service.sample();
    EXPECT_EQ(service.interfaces().size(), 2);
}

TEST_F(ActivityServiceTest, InterfaceCountersThatGoBackGiveNoRatesOnce)
{
    tree.netFlags(QStringLiteral("eth0"), "0x1003");
    // Samples are one second apart, so a rise of 2000 gives 2000 B/s. The drop to 500 yields null
    // once, after which 500 to 700 gives 200 and an unchanged counter gives 0.
    const struct {
        quint64 received;
        quint64 sent;
        QJsonValue download;
    } samples[] = {
        {1000, 1000, QJsonValue::Null},   // first sample
        {3000, 1500, 2000.0},
        {500, 1600, QJsonValue::Null},    // counters reset (driver reloaded)
        {700, 1700, 200.0},
        {700, 1700, 0.0},
    };
    for (const auto &c : samples) {
        SCOPED_TRACE(c.received);
        tree.netDev({{QStringLiteral("eth0"), c.received, c.sent}});
        service.sample();
        ASSERT_EQ(service.interfaces().size(), 1);
        EXPECT_EQ(service.interfaces()[0][QStringLiteral("download")], c.download);
        time.advance(1000);
    }
}

TEST(ActivityParsing, ProcessStatLines)
{
    // The name runs up to the last ")", so parentheses inside it survive. parent is the field
    // after the state, cpuTicks 100 is user time 70 plus system time 30, and resident 25 pages
    // times the 4096 page-size argument gives memory in bytes.
    const auto p = SystemReader::parseProcessStat(
        "4242 (Web (Content) x) R 1 4242 4242 0 -1 4194560 5 0 0 0 70 30 0 0 20 0 3 0 900 100 25 "
        "18446744073709551615 0 0\n",
        4096);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, 4242);
    EXPECT_EQ(p->parent, 1);
    EXPECT_EQ(p->name, QStringLiteral("Web (Content) x"));
    EXPECT_EQ(p->cpuTicks, 100u);
    EXPECT_EQ(p->resident, 25.0 * 4096);
    EXPECT_FALSE(p->kernelThread);
    // kworker's flags carry PF_KTHREAD whatever its parent is.
    const auto kernel = SystemReader::parseProcessStat(
        "77 (kworker/0:1) I 0 0 0 0 -1 69238880 0 0 0 0 5 5 0 0 20 0 1 0 9 0 0 1 0 0\n", 4096);
    ASSERT_TRUE(kernel);
    EXPECT_TRUE(kernel->kernelThread);
    // These are rejected: empty text, a name with no closing parenthesis, a line with too few
    // fields, and a non-numeric process id.
    for (const char *bad : {"", "12 (x", "12 (x) S 1 2 3", "x (y) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 9 0 0 1"})
        EXPECT_FALSE(SystemReader::parseProcessStat(bad, 4096)) << bad;
}

TEST(ActivityParsing, PingRepliesAndProbeAddresses)
{
    // The number after time= is the result; a reply with no time=, or with a non-numeric value,
    // gives no result.
    EXPECT_EQ(ActivityService::parseRoundTrip(QString::fromUtf8(pingReply)), 12.4);
    EXPECT_EQ(ActivityService::parseRoundTrip(QStringLiteral("1 packets transmitted, 0 received")), std::nullopt);
    EXPECT_EQ(ActivityService::parseRoundTrip(QStringLiteral("time=fast ms")), std::nullopt);

    // Only literal IPv4 and IPv6 addresses pass. A short dotted form, a leading-zero octet, an
    // octet over 255, trailing options, a bare option, a host name, an empty string and a scoped
    // IPv6 address are all refused.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"1.1.1.1", true},   {"192.168.0.1", true}, {"::1", true},        {"2606:4700::1111", true},
                 {"1.2.3", false},    {"01.2.3.4", false},   {"1.1.1.1 -f", false}, {"-c", false},
                 {"example.com", false}, {"", false},        {"fe80::1%eth0", false}, {"256.1.1.1", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ActivityService::isNumericAddress(QString::fromUtf8(c.text)), c.ok);
    }
}

TEST_F(ActivityServiceTest, ProcessorUseComesFromTimeBetweenReadings)
{
    // tick is seconds per clock tick, so x / tick turns x seconds of processor time into the tick
    // counts the fake stat files hold.
    const double tick = 1.0 / SystemReader::clockTicksPerSecond();
    // proc/self/stat names pid 900 as the service's own process, which lets the listing leave out
    // pid 901 as a child it started.
    tree.write(QStringLiteral("proc/self/stat"), "900 (tavlora) S 1 900 900 0 -1 0\n");
    tree.uptime(100.0);
    tree.process(1, 0, QStringLiteral("init"), 5000);
    tree.process(2, 0, QStringLiteral("kthreadd"), 10, 0, 0x208040);
    tree.process(77, 2, QStringLiteral("kworker/0:1"), 10, 0, 0x4208060);
    tree.process(300, 2, QStringLiteral("sshd"), 100);        // a child of pid 2 inside a namespace
    tree.process(400, 1, QStringLiteral("busy loop"), 9000);  // long idle lifetime before
    tree.process(900, 1, QStringLiteral("tavlora"), 50);
    tree.process(901, 900, QStringLiteral("ping"), 500);      // started by the application

    int changes = 0;
    QObject::connect(&service, &ActivityService::changed, [&] { ++changes; });
    bool finished = false;
    service.refreshProcesses([&] { finished = true; });
    // The first reading is taken off this thread; the second one waits.
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return time.pendingCount() == 1; }));
    // finished stays false until ManualTime fires the pending delay, showing that the second
    // reading is scheduled rather than taken at once.
    EXPECT_FALSE(finished);
    // Over the next two seconds: busy loop 1.9 s of processor, tavlora 0.2 s.
    tree.uptime(102.0);
    tree.process(400, 1, QStringLiteral("busy loop"), 9000 + quint64(1.9 / tick));
    tree.process(900, 1, QStringLiteral("tavlora"), 50 + quint64(0.2 / tick));
    tree.process(901, 900, QStringLiteral("ping"), 900);
    time.advance(ActivityService::firstReadingDelayMs);
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return finished; }));
    EXPECT_EQ(changes, 1);

    QStringList names;
    for (const QJsonValue &p : service.processes())
        names << p[QStringLiteral("name")].toString();
    // kthreadd, kworker and the ping child are missing, the list runs busiest first, and sshd
    // stays even though its parent is pid 2.
    EXPECT_EQ(names, (QStringList{"busy loop", "tavlora", "init", "sshd"}));
    EXPECT_NEAR(service.processes()[0][QStringLiteral("cpu")].toDouble(), 95.0, 0.5);
    EXPECT_NEAR(service.processes()[1][QStringLiteral("cpu")].toDouble(), 10.0, 0.5);
    EXPECT_EQ(service.processes()[2][QStringLiteral("cpu")], 0.0);
    EXPECT_EQ(service.processes()[3][QStringLiteral("id")], 300);
    // memory is 10 resident pages times the system page size.
    EXPECT_EQ(service.processes()[0][QStringLiteral("memory")], 10.0 * double(sysconf(_SC_PAGESIZE)));

    // Later listings measure from the previous one, at once; a new process
    // starts at 0 and one whose counter went back shows 0.
    tree.uptime(107.0);
    // From uptime 102 to 107 is 5 s: init gained 2.5 s (50 %) and busy loop 0.5 s more (10 %). Pid
    // 500 has no earlier reading and tavlora's counter dropped to 1, so both show 0.
    tree.process(400, 1, QStringLiteral("busy loop"), 9000 + quint64(2.4 / tick));
    tree.process(1, 0, QStringLiteral("init"), 5000 + quint64(2.5 / tick));
    tree.process(500, 1, QStringLiteral("new"), 800);
    tree.process(900, 1, QStringLiteral("tavlora"), 1);
    finished = false;
    service.refreshProcesses([&] { finished = true; });
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return finished; }));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(service.processes()[0][QStringLiteral("name")], QStringLiteral("init"));
    EXPECT_NEAR(service.processes()[0][QStringLiteral("cpu")].toDouble(), 50.0, 0.5);
    EXPECT_NEAR(service.processes()[1][QStringLiteral("cpu")].toDouble(), 10.0, 0.5);
    for (const QJsonValue &p : service.processes()) {
        if (p[QStringLiteral("id")] == 500 || p[QStringLiteral("id")] == 900) {
            EXPECT_EQ(p[QStringLiteral("cpu")], 0.0);
        }
    }
    EXPECT_TRUE(service.snapshot()[QStringLiteral("processError")].isNull());
}

TEST_F(ActivityServiceTest, ProcessListingKeepsTheLastListOnFailure)
{
    tree.uptime(10.0);
    tree.process(10, 1, QStringLiteral("one"), 100);
    int changes = 0;
    QObject::connect(&service, &ActivityService::changed, [&] { ++changes; });
    int finished = 0;
    service.refreshProcesses([&] { ++finished; });
    // The second request arrives while the first is still waiting for its delay, so its callback
    // runs at once and it lists nothing.
    service.refreshProcesses([&] { ++finished; });   // dropped while busy
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return time.pendingCount() == 1; }));
    time.advance(ActivityService::firstReadingDelayMs);
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(service.processes().size(), 1);

    // Without proc/uptime the listing fails: the old list is kept, processError shows the failure
    // message, and changed still fires.
    tree.remove(QStringLiteral("proc/uptime"));
    service.refreshProcesses([&] { ++finished; });
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return finished == 3; }));
    EXPECT_EQ(service.processes().size(), 1);
    EXPECT_EQ(service.snapshot()[QStringLiteral("processError")], ServiceProcess::failureMessage());

    // With uptime restored and pid 10 gone, the listing succeeds again, clearing processError and
    // leaving an empty list.
    tree.uptime(20.0);
    QDir(tree.root() + QStringLiteral("/proc/10")).removeRecursively();
    service.refreshProcesses([&] { ++finished; });
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return finished == 4; }));
    EXPECT_TRUE(service.snapshot()[QStringLiteral("processError")].isNull());
    EXPECT_EQ(service.processes(), QJsonArray());
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(runner.calls.isEmpty());   // no outside program for the listing
}

TEST_F(ActivityServiceTest, LatencyProbeOutcomes)
{
    int changes = 0;
    QObject::connect(&service, &ActivityService::changed, [&] { ++changes; });
    service.ping();
    EXPECT_TRUE(runner.calls.isEmpty());   // off: nothing runs
    EXPECT_EQ(changes, 0);

    service.setLatencyEnabled(true);
    // Each case answers the latest probe call. A full reply stores 12.4 ms, a reply without time=
    // stores nothing with "No response", and a runner error gives the ICMP message; each answer
    // emits changed once.
    const struct {
        Result<QString> answer;
        std::optional<double> latency;
        const char *message;
    } cases[] = {
        {QString::fromUtf8(pingReply), 12.4, "Round trip to 1.1.1.1"},
        {QStringLiteral("PING 1.1.1.1\n"), std::nullopt, "No response"},
        {Error{ServiceProcess::failureMessage()}, std::nullopt, "No reply · ICMP may be blocked"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        service.ping();
        ASSERT_FALSE(runner.calls.isEmpty());
        EXPECT_EQ(runner.calls.last().program, QStringLiteral("/usr/bin/ping"));
        // ping is asked for numeric output, one packet and a 1 s wait on the configured address,
        // while the runner itself gets a 3 s timeout.
        EXPECT_EQ(runner.calls.last().arguments, (QStringList{"-n", "-c", "1", "-W", "1", "1.1.1.1"}));
        EXPECT_EQ(runner.calls.last().timeout, 3.0);
        runner.answer(runner.calls.size() - 1, c.answer);
        EXPECT_EQ(service.latency(), c.latency);
        EXPECT_EQ(service.latencyMessage(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(changes, 3);
}

TEST_F(ActivityServiceTest, ProbeSwitchedOffWhileRunningStoresNothing)
{
    service.setLatencyEnabled(true);
    service.ping();
    ASSERT_EQ(runner.calls.size(), 1);
    service.setLatencyEnabled(false);
    int changes = 0;
    QObject::connect(&service, &ActivityService::changed, [&] { ++changes; });
    // The answer arrives after the probe was switched off, so it is discarded: latency stays
    // empty, the off message shows, and changed is not emitted.
    runner.answer(0, QString::fromUtf8(pingReply));
    EXPECT_EQ(service.latency(), std::nullopt);
    EXPECT_EQ(service.latencyMessage(), QStringLiteral("Latency probe is off"));
    EXPECT_EQ(changes, 0);
}

TEST_F(ActivityServiceTest, ProbeAddressMustBeNumeric)
{
    ActivityService unsafe(time, QStringLiteral("-f 1.1.1.1"), runner.runner(), SystemReader(tree.root()));
    unsafe.setLatencyEnabled(true);
    unsafe.ping();
    EXPECT_TRUE(runner.calls.isEmpty());
    EXPECT_EQ(unsafe.latency(), std::nullopt);
    EXPECT_EQ(unsafe.latencyMessage(), QStringLiteral("Latency probe address is not a numeric IP address"));
}

TEST(ActivityOnThisMachine, ProcessListAndLoopbackProbe)
{
    // This test reads the real /proc and runs the real ping, so it is skipped when either program
    // is absent.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/ping")) || !QFileInfo::exists(QStringLiteral("/usr/bin/sleep")))
        GTEST_SKIP() << "iputils-ping or coreutils missing";
    QProcess child;
    // A sleeping child of the test process checks that the listing leaves out the application's
    // own children.
    child.start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    ManualTime time;
    // Only the clock and address are given, so the listing and probe use the constructor's
    // remaining defaults, which read this machine and run the real ping.
    ActivityService service(time, QStringLiteral("127.0.0.1"));
    service.setLatencyEnabled(true);
    bool listed = false;
    bool probed = false;
    service.refreshProcesses([&] { listed = true; });
    service.ping([&] { probed = true; });
    ASSERT_TRUE(tavlora::test::waitUntil([&] { return listed && probed; }));
    EXPECT_TRUE(service.snapshot()[QStringLiteral("processError")].isNull());
    bool sawSelf = false;
    for (const QJsonValue &p : service.processes()) {
        EXPECT_NE(p[QStringLiteral("id")].toInteger(), 2);   // kthreadd and its threads stay out
        EXPECT_NE(p[QStringLiteral("id")].toInteger(), child.processId());   // our own child too
        sawSelf = sawSelf || p[QStringLiteral("id")].toInteger() == QCoreApplication::applicationPid();
    }
    EXPECT_TRUE(sawSelf);
    EXPECT_EQ(service.latencyMessage(), QStringLiteral("Round trip to 127.0.0.1"));
    EXPECT_TRUE(service.latency().has_value());
    child.kill();
    child.waitForFinished();
}
