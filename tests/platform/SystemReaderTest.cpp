/*
 * Tests SystemReader's parsers of kernel texts (processor, memory, interface, block-device and
 * uptime lines) on edge cases, then its readers against a fake tree that SystemTree builds under
 * its own root, and against this machine's /proc and /sys. KernelFile is checked for rereading
 * changed text, growing past its first buffer and reporting removal. Process listings are checked
 * for skipping half-gone processes, ordering by id and reusing kernel threads from a previous
 * listing. The interface and graphics-card readers are checked for what they reread on every
 * sample, and Ipv4AddressTable for reading loopback twice.
 */
#include "platform/linux/Ipv4AddressTable.h"
#include "platform/linux/KernelFile.h"
#include "platform/linux/SystemReader.h"

#include "integrations/QtPrinters.h"
#include "integrations/SystemTree.h"

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::SystemTree;

TEST(KernelTexts, ProcessorLines)
{
    // Worked case: the first line gives system 20+5+6+7 = 38 (system, irq, softirq, steal) and
    // idle 300+4 = 304 (idle, iowait), with the guest columns left out. A line of only four
    // counters maps straight across.
    const struct {
        const char *text;
        std::optional<CPUReading> expected;   // user, system, idle, nice
    } cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        {"cpu  10 1 20 300 4 5 6 7 8 9\ncpu0 1 1 1 1\n", CPUReading{10, 38, 304, 1}},
        {"cpu 10 1 20 300\n", CPUReading{10, 20, 300, 1}},
        {"cpu 18446744073709551615 0 0 0", CPUReading{18446744073709551615ull, 0, 0, 0}},
        {"cpu 10 1 20\n", std::nullopt},                     // too few counters
        {"cpu 10 x 20 300\n", std::nullopt},                 // not a number
        {"cpu 18446744073709551616 0 0 0\n", std::nullopt},  // beyond 64 bits
        {"cpu -1 0 0 0\n", std::nullopt},
        {"cpu0 10 1 20 300\n", std::nullopt},                // not the total line
        {"intr 1 2 3 4\ncpu 1 2 3 4\n", std::nullopt},       // the total comes first
        {"", std::nullopt},
    };
    // A count past 2^64−1 or one with a sign fails the whole parse rather than wrapping, and the
    // total line must be named exactly cpu and come first.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto reading = SystemReader::parseCpu(c.text);
        ASSERT_EQ(reading.has_value(), c.expected.has_value());
        if (reading) {
            EXPECT_TRUE(*reading == *c.expected);
        }
    }
}

TEST(KernelTexts, MemoryLines)
{
    // Each kB value is scaled to bytes, so 16000 kB becomes 16,384,000, and a line without a unit
    // keeps its bare number. Malformed lines are skipped without stopping the parse, names must
    // match in full, and a repeated name keeps its last value.
    const auto info = SystemReader::parseMemoryInfo("MemTotal:       16000 kB\n"
                                                    "MemFree:\n"                  // no value
                                                    "MemAvailable:   abc kB\n"    // not a number
                                                    "garbage without colon\n"
                                                    ": 5 kB\n"                    // no name
                                                    "SUnreclaim:     100 kB\n"
                                                    "KernelStack:    20\n"        // no unit: a count
                                                    "Zswapped:       99 kB\n"     // not Zswap
                                                    "SwapTotal: 4 kB\n"
                                                    "SwapTotal: 8 kB");           // the last one counts
    EXPECT_EQ(info.total, 16000.0 * 1024);
    EXPECT_EQ(info.available, std::nullopt);
    EXPECT_EQ(info.unreclaimable, 100.0 * 1024);
    EXPECT_EQ(info.kernelStack, 20.0);
    EXPECT_EQ(info.zswap, std::nullopt);
    EXPECT_EQ(info.swapTotal, 8.0 * 1024);
    EXPECT_EQ(info.swapFree, std::nullopt);
    EXPECT_FALSE(SystemReader::usedMemory(info));   // needs MemAvailable and PageTables
    EXPECT_FALSE(SystemReader::usedSwap(info));     // needs SwapFree
    // Used swap is total minus free, so 4 kB − 1 kB gives 3072 bytes; a free figure above the
    // total gives 0 rather than a negative amount.
    EXPECT_EQ(SystemReader::usedSwap(SystemReader::parseMemoryInfo("SwapTotal: 4 kB\nSwapFree: 1 kB\n")), 3.0 * 1024);
    EXPECT_EQ(SystemReader::usedSwap(SystemReader::parseMemoryInfo("SwapTotal: 1 kB\nSwapFree: 4 kB\n")), 0.0);
}

TEST(KernelTexts, InterfaceCounterRows)
{
    // The two header lines and every malformed row are dropped. short lacks its ninth field
    // (transmit bytes), bad0 is not a number, big0 overflows 64 bits and one row has no name,
    // which leaves lo, eth0 and wlan0 in order. A name ends at its colon even with no blank after
    // it, and a last row without a line feed still counts.
    const auto rows = SystemReader::parseInterfaceCounters(
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        "    lo: 100 1 0 0 0 0 0 0 200 1 0 0 0 0 0 0\n"
        "  eth0:18446744073709551615 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"   // no blank after the colon
        " short: 1 2 3 4 5 6 7 8\n"                                     // no transmit bytes
        "  bad0: x 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
        "  big0: 18446744073709551616 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
        ": 1 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
        "wlan0: 5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0");                      // no final line feed
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "lo");
    EXPECT_EQ(rows[0].received, 100u);
    EXPECT_EQ(rows[0].sent, 200u);
    EXPECT_EQ(rows[1].name, "eth0");
    EXPECT_EQ(rows[1].received, 18446744073709551615ull);
    EXPECT_EQ(rows[2].name, "wlan0");
    EXPECT_EQ(rows[2].sent, 6u);
    EXPECT_TRUE(SystemReader::parseInterfaceCounters("").empty());
}

TEST(KernelTexts, BlockStatisticsAndUptime)
{
    // The result pairs the third and seventh fields, here 4 and 8. A line of six fields, or one
    // whose third field is not a number, gives nothing.
    EXPECT_EQ(SystemReader::parseBlockStat("  100 0 4 50 200 0 8 60 0 100 110 0 0 0 0 0 0\n"),
              (std::pair<quint64, quint64>{4, 8}));
    EXPECT_EQ(SystemReader::parseBlockStat("100 0 4 50 200 0"), std::nullopt);
    EXPECT_EQ(SystemReader::parseBlockStat("100 0 four 50 200 0 8"), std::nullopt);
    EXPECT_EQ(SystemReader::parseBlockStat(""), std::nullopt);

    // Only the first number, the seconds since boot, is taken, while negatives, trailing letters,
    // infinity and NaN are refused.
    EXPECT_EQ(SystemReader::parseUptime("1234.50 5000.00\n"), 1234.5);
    EXPECT_EQ(SystemReader::parseUptime("  7 1\n"), 7.0);
    for (const char *bad : {"", "abc 1", "-1.0 2", "1.5x 2", "inf 1", "nan 1"})
        EXPECT_EQ(SystemReader::parseUptime(bad), std::nullopt) << bad;
}

TEST(KernelFile, ReadsTheTextAsItIsNow)
{
    // SystemTree writes files under its own root, so the KernelFile path is that root followed by
    // the kernel-style relative path.
    SystemTree tree;
    tree.write(QStringLiteral("proc/stat"), "first\n");
    KernelFile file(QFile::encodeName(tree.root() + QStringLiteral("/proc/stat")));
    EXPECT_EQ(file.read(), "first\n");
    tree.write(QStringLiteral("proc/stat"), "second, longer\n");
    EXPECT_EQ(file.read(), "second, longer\n");
    // Longer than the first buffer.
    const QByteArray big(20'000, 'x');
    tree.write(QStringLiteral("proc/stat"), big);
    EXPECT_EQ(file.read(), std::string_view(big.constData(), size_t(big.size())));
    // An empty file reads as an empty text and not as a failure; only a missing file gives
    // nullopt.
    tree.write(QStringLiteral("proc/stat"), "");
    EXPECT_EQ(file.read(), "");
    // A plain file is opened for each read, so a removal shows.
    tree.remove(QStringLiteral("proc/stat"));
    EXPECT_EQ(file.read(), std::nullopt);
    EXPECT_EQ(KernelFile("/nonexistent/file").read(), std::nullopt);
}

TEST(KernelFile, KeptOpenProcFileShowsNewText)
{
    // /proc/self/stat's thread count (its 20th field) changes when a thread starts.
    auto threads = [](std::string_view text) {
        // The name in parentheses may hold spaces, so parsing starts after the last ')' and its
        // blank, at field 3. Dropping 17 more fields leaves field 20 at the front.
        text.remove_prefix(text.rfind(')') + 2);
        for (int i = 0; i < 17; ++i)
            text.remove_prefix(text.find(' ') + 1);
        return std::string(text.substr(0, text.find(' ')));
    };
    KernelFile file("/proc/self/stat");
    const auto before = file.read();
    ASSERT_TRUE(before);
    const std::string countBefore = threads(*before);
    QThread thread;
    // Starting a thread between two reads of the same KernelFile shows whether the kept-open file
    // reports the new count.
    thread.start();
    const auto during = file.read();
    ASSERT_TRUE(during);
    EXPECT_NE(threads(*during), countBefore);
    // The thread is stopped and joined so that QThread is not destroyed while it still runs.
    thread.quit();
    thread.wait();
}

TEST(ProcessListing, SkipsWhatCannotBeReadAndOrdersById)
{
    SystemTree tree;
    tree.uptime(50.0);
    // The listing takes its own id from the first field of proc/self/stat, here 42.
    tree.write(QStringLiteral("proc/self/stat"), "42 (tavlora) S 1 42 42 0 -1 0\n");
    // The processes are created out of id order, so the expected 7, 42, 300 shows that the listing
    // sorts them.
    tree.process(300, 1, QStringLiteral("later"), 10);
    tree.process(42, 1, QStringLiteral("tavlora"), 10);
    tree.process(7, 1, QStringLiteral("first"), 10);
    // Processes that ended between the listing and the reading of their
    // file: a folder without its file, or a file that reads empty.
    QDir().mkpath(tree.root() + QStringLiteral("/proc/500"));
    tree.write(QStringLiteral("proc/501/stat"), "");
    tree.write(QStringLiteral("proc/502/stat"), "502 (cut");
    tree.write(QStringLiteral("proc/sys/kernel/pid_max"), "4194304\n");   // not a process

    // Folders 500 to 502 and the non-numeric sys folder must be skipped without failing the whole
    // listing.
    const auto listing = SystemReader::listProcesses(tree.root());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->time, 50.0);
    EXPECT_EQ(listing->self, 42);
    QList<qint64> ids;
    for (const auto &p : listing->processes)
        ids << p.id;
    EXPECT_EQ(ids, (QList<qint64>{7, 42, 300}));

    // Without the uptime there is no moment to measure from.
    tree.remove(QStringLiteral("proc/uptime"));
    EXPECT_FALSE(SystemReader::listProcesses(tree.root()));
    SystemTree empty;
    // A root with no proc folder fails as a whole rather than giving an empty list.
    EXPECT_FALSE(SystemReader::listProcesses(empty.root() + QStringLiteral("/missing")));
}

TEST(ProcessListing, KernelThreadsAreReadOnce)
{
    SystemTree tree;
    tree.uptime(10.0);
    // Process 2 is set up so that the listing files it under kernelThreads, keyed by its id, and
    // leaves it out of processes.
    tree.process(2, 0, QStringLiteral("kthreadd"), 10, 0, 0x208040);
    tree.process(10, 1, QStringLiteral("user"), 10);
    const auto first = SystemReader::listProcesses(tree.root());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->processes.size(), 1u);
    EXPECT_EQ(first->processes[0].id, 10);
    ASSERT_EQ(first->kernelThreads.size(), 1u);
    EXPECT_EQ(first->kernelThreads[0].first, 2);

    // The same folder is not read again, whatever its file says now.
    tree.process(2, 0, QStringLiteral("changed"), 10);
    // Passing the previous listing lets the reader reuse its kernel-thread entries for folders it
    // has already seen, so the rewritten stat file is ignored.
    const auto second = SystemReader::listProcesses(tree.root(), &*first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->processes.size(), 1u);
    EXPECT_EQ(second->kernelThreads, first->kernelThreads);

    // A new process under the id has a folder of its own and is read.
    const QString folder = tree.root() + QStringLiteral("/proc/2");
    // Moving the folder away and creating a new proc/2 gives a different folder under the same id.
    // It is read afresh as the user process "reused", which sorts before id 10.
    ASSERT_TRUE(QDir().rename(folder, tree.root() + QStringLiteral("/old-2")));
    tree.process(2, 1, QStringLiteral("reused"), 10);
    const auto third = SystemReader::listProcesses(tree.root(), &*second);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->processes.size(), 2u);
    EXPECT_EQ(third->processes[0].name, QStringLiteral("reused"));
    EXPECT_TRUE(third->kernelThreads.empty());
}

TEST(ProcessListing, ThisMachine)
{
    // Reads the real /proc, where this test process must be found with resident memory above zero
    // and not marked as a kernel thread.
    const auto listing = SystemReader::listProcesses(QStringLiteral("/"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->self, qint64(getpid()));
    const auto self = std::find_if(listing->processes.begin(), listing->processes.end(),
                                   [](const SystemReader::Process &p) { return p.id == getpid(); });
    ASSERT_NE(self, listing->processes.end());
    EXPECT_GT(self->resident, 0);
    EXPECT_FALSE(self->kernelThread);
}

TEST(SystemReader, InterfacesThatComeBackAreReadAfresh)
{
    SystemTree tree;
    tree.netDev({{QStringLiteral("eth0"), 10, 20}});
    // With no device/vendor file the interface counts as not physical; writing one later turns
    // that on.
    tree.netFlags(QStringLiteral("eth0"), "0x1003");
    tree.write(QStringLiteral("sys/class/net/eth0/ifindex"), "2\n");
    SystemReader reader(tree.root());
    auto list = reader.interfaces();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ((*list)[0].index, 2);
    EXPECT_TRUE((*list)[0].up);
    EXPECT_FALSE((*list)[0].physical);

    // Flags are read on every sample.
    tree.netFlags(QStringLiteral("eth0"), "0x1002");
    EXPECT_FALSE((*reader.interfaces())[0].up);

    // Gone, then back as another interface of the same name.
    tree.netDev({});
    EXPECT_TRUE(reader.interfaces()->isEmpty());
    tree.write(QStringLiteral("sys/class/net/eth0/ifindex"), "9\n");
    tree.write(QStringLiteral("sys/class/net/eth0/device/vendor"), "0x8086\n");
    tree.netDev({{QStringLiteral("eth0"), 1, 2}});
    list = reader.interfaces();
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ((*list)[0].index, 9);
    EXPECT_TRUE((*list)[0].physical);
    EXPECT_EQ((*list)[0].received, 1u);

    // Unreadable flags: down, and only "lo" counts as loopback.
    tree.remove(QStringLiteral("sys/class/net/eth0/flags"));
    EXPECT_FALSE((*reader.interfaces())[0].up);
    EXPECT_FALSE((*reader.interfaces())[0].loopback);
}

TEST(SystemReader, GraphicsCardChosenEachSample)
{
    SystemTree tree;
    // card1 is written before card0, yet with no busy file on either card the lower-numbered card0
    // is chosen. The connector entry card0-HDMI-A-1 and renderD128, despite its busy file, are not
    // taken as cards.
    tree.write(QStringLiteral("sys/class/drm/card1/device/uevent"), "DRIVER=i915\n");
    tree.write(QStringLiteral("sys/class/drm/card0/device/uevent"), "DRIVER=nouveau\n");
    tree.write(QStringLiteral("sys/class/drm/card0-HDMI-A-1/status"), "connected\n");
    tree.write(QStringLiteral("sys/class/drm/renderD128/device/gpu_busy_percent"), "99\n");
    SystemReader reader(tree.root());
    auto gpu = reader.gpu();
    EXPECT_EQ(gpu.name, QStringLiteral("nouveau"));   // the first card
    EXPECT_EQ(gpu.usage, std::nullopt);

    // A card that reports its use wins; its busy file is read every sample.
    tree.write(QStringLiteral("sys/class/drm/card1/device/gpu_busy_percent"), "12\n");
    gpu = reader.gpu();
    EXPECT_EQ(gpu.name, QStringLiteral("i915"));
    EXPECT_EQ(gpu.usage, 12.0);
    // A blank busy file gives no usage, and the next value written is picked up, which shows the
    // file is read fresh on each call.
    tree.write(QStringLiteral("sys/class/drm/card1/device/gpu_busy_percent"), "\n");
    EXPECT_EQ(reader.gpu().usage, std::nullopt);
    tree.write(QStringLiteral("sys/class/drm/card1/device/gpu_busy_percent"), "55\n");
    EXPECT_EQ(reader.gpu().usage, 55.0);

    // Removing the whole drm folder leaves neither a name nor a usage.
    QDir(tree.root() + QStringLiteral("/sys/class/drm")).removeRecursively();
    gpu = reader.gpu();
    EXPECT_EQ(gpu.name, std::nullopt);
    EXPECT_EQ(gpu.usage, std::nullopt);
}

TEST(Ipv4AddressTable, LoopbackOnThisMachine)
{
    // The loopback index comes from sysfs, and without it the test is skipped rather than failed.
    QFile index(QStringLiteral("/sys/class/net/lo/ifindex"));
    if (!index.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no loopback interface in sysfs";
    const int lo = index.readAll().trimmed().toInt();
    Ipv4AddressTable table;
    for (int round = 0; round < 2; ++round) {   // the socket serves again
        const auto addresses = table.read();
        ASSERT_TRUE(addresses);
        // Addresses are keyed by interface index, so lo's index must map to 127.0.0.1.
        EXPECT_EQ(addresses->value(lo), QStringLiteral("127.0.0.1"));
    }
}
