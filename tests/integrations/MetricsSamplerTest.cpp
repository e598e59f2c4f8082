/*
 * Tests MetricsSampler and SystemReader against a fake proc and sys tree: memory and uptime,
 * processor and network rates from consecutive samples, GPU readings, and the volume list built
 * from mountinfo. Each sampler gets the test's ManualTime, a reader rooted at the tree and a
 * capacity callback. Tests change the tree and the clock between sample() calls to show which
 * reading becomes the next baseline. Volumes are read again only every ten seconds.
 */
#include "integrations/Metrics.h"
#include "support/ManualTime.h"

#include "QtPrinters.h"
#include "SystemTree.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::ManualTime;
using tavlora::test::SystemTree;

namespace {

// In kB, used is 16000000 − 11000000 = 5000000. Wired is SUnreclaim + KernelStack + PageTables =
// 150000, compressed is the Zswap 50000, and active the remaining 4800000. Swap used is 4000000 −
// 3000000 = 1000000.
const char *memInfo = "MemTotal:       16000000 kB\n"
                      "MemFree:         8000000 kB\n"
                      "MemAvailable:   11000000 kB\n"
                      "AnonPages:       2000000 kB\n"
                      "SUnreclaim:       100000 kB\n"
                      "KernelStack:       20000 kB\n"
                      "PageTables:        30000 kB\n"
                      "Zswap:             50000 kB\n"
                      "SwapTotal:       4000000 kB\n"
                      "SwapFree:        3000000 kB\n";

class MetricsSamplerTest : public ::testing::Test {
protected:
    MetricsSamplerTest()
    {
        // Processor counters totalling 1000: 100 user, 50 system and 850 idle, by the later
        // update's comment.
        tree.cpu(100, 0, 50, 850);
        tree.write(QStringLiteral("proc/meminfo"), memInfo);
        tree.write(QStringLiteral("proc/uptime"), "1234.50 5000.00\n");
        tree.netDev({{QStringLiteral("lo"), 999, 999},
                     {QStringLiteral("eth0"), 1000, 500},
                     {QStringLiteral("wlan0"), 7000, 7000},
                     {QStringLiteral("docker0"), 5000, 5000},
                     {QStringLiteral("wg0"), 100, 100}});
        tree.netFlags(QStringLiteral("lo"), "0x9");
        tree.netFlags(QStringLiteral("eth0"), "0x1003");
        tree.netFlags(QStringLiteral("wlan0"), "0x1002");   // down
        tree.netFlags(QStringLiteral("docker0"), "0x1003");
        tree.netFlags(QStringLiteral("wg0"), "0x91");
        // Only real hardware has a device behind its interface.
        tree.write(QStringLiteral("sys/class/net/eth0/device/vendor"), "0x8086\n");
        tree.write(QStringLiteral("sys/class/net/wlan0/device/vendor"), "0x14e4\n");
        // One ext4 root on device 8:1, matching the capacity entry for /.
        tree.write(QStringLiteral("proc/self/mountinfo"), "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        // 37 becomes gpu; the uevent driver becomes gpuName when no product name is present.
        tree.write(QStringLiteral("sys/class/drm/card0/device/gpu_busy_percent"), "37\n");
        tree.write(QStringLiteral("sys/class/drm/card0/device/uevent"), "DRIVER=amdgpu\nPCI_ID=1002:73BF\n");
        tree.write(QStringLiteral("sys/class/drm/card0-DP-1/status"), "connected\n");
    }

    MetricsSampler sampler()
    {
        // Capacity lookup backed by capacities; an unknown mount point gives no capacity.
        return MetricsSampler(time, SystemReader(tree.root()), [this](const QString &mountPoint) {
            return capacities.value(mountPoint, std::optional<VolumeCapacity>());
        });
    }

    SystemTree tree;
    ManualTime time;
    // VolumeCapacity is total then free, as the root disk's 1000 and 400 show.
    QHash<QString, std::optional<VolumeCapacity>> capacities{{QStringLiteral("/"), VolumeCapacity{1000, 400}}};
};

} // namespace

// One sample can read levels but has no earlier reading to make rates from.
TEST_F(MetricsSamplerTest, FirstSampleHasReadingsButNoRates)
{
    auto s = sampler();
    const MachineSnapshot first = s.sample();
    EXPECT_FALSE(first.cpu);
    EXPECT_FALSE(first.download);
    EXPECT_FALSE(first.upload);
    EXPECT_EQ(first.memoryTotal, 16000000.0 * 1024);
    EXPECT_EQ(first.uptime, 1234.5);
    // Used is what `free` shows: total − available, split into its parts.
    EXPECT_EQ(first.memoryUsed, 5000000.0 * 1024);
    EXPECT_EQ(first.memoryWired, 150000.0 * 1024);
    EXPECT_EQ(first.memoryCompressed, 50000.0 * 1024);
    EXPECT_EQ(first.memoryActive, 4800000.0 * 1024);
    EXPECT_EQ(first.swapUsed, 1000000.0 * 1024);
    EXPECT_EQ(first.gpu, 37.0);
    EXPECT_EQ(first.gpuName, QStringLiteral("amdgpu"));
    ASSERT_EQ(first.disks.size(), 1);
    // With no uuid link, the root keeps / as both id and name and is marked as the root.
    EXPECT_EQ(first.disks[0], (DiskSnapshot{QStringLiteral("/"), QStringLiteral("/"), 1000.0, 400.0, true}));
    EXPECT_EQ(first.diskTotal, 1000.0);
    EXPECT_EQ(first.diskFree, 400.0);
    EXPECT_EQ(first.diskName, QStringLiteral("/"));

    const QJsonObject json = first.toJson();
    EXPECT_TRUE(json.value(QStringLiteral("cpu")).isNull());
    EXPECT_EQ(json.value(QStringLiteral("memoryTotal")).toDouble(), 16000000.0 * 1024);
    // Sixteen keys, with absent values written as JSON null.
    EXPECT_EQ(json.size(), 16);
}

TEST_F(MetricsSamplerTest, RatesComeFromTheSecondSample)
{
    auto s = sampler();
    s.sample();
    tree.cpu(130, 0, 60, 910);   // user +30, system +10, idle +60
    tree.netDev({{QStringLiteral("lo"), 99999, 99999},
                 {QStringLiteral("eth0"), 5000, 1500},
                 {QStringLiteral("wlan0"), 90000, 90000},
                 {QStringLiteral("docker0"), 90000, 90000},
                 {QStringLiteral("wg0"), 1100, 300}});
    time.advance(2000);
    const MachineSnapshot second = s.sample();
    ASSERT_TRUE(second.cpu);
    // Of the 100 counter steps between samples, 30 user and 10 system were busy: 40%.
    EXPECT_DOUBLE_EQ(*second.cpu, 40.0);
    // Only eth0 counts: lo is loopback, wlan0 is down, docker0 a bridge and
    // wg0 a tunnel whose traffic eth0 already carries.
    EXPECT_EQ(second.download, 4000.0 / 2.0);
    EXPECT_EQ(second.upload, 1000.0 / 2.0);
}

TEST_F(MetricsSamplerTest, NoRatesForFallingCountersOrNoElapsedTime)
{
    auto s = sampler();
    s.sample();
    // eth0 only, and lower than before.
    tree.netDev({{QStringLiteral("eth0"), 10, 10}});   // counters fell
    time.advance(1000);
    const MachineSnapshot fell = s.sample();
    EXPECT_FALSE(fell.download);
    EXPECT_FALSE(fell.upload);

    tree.netDev({{QStringLiteral("eth0"), 1010, 20}});
    // No time elapsed, so there is no rate, but this reading becomes the new baseline.
    const MachineSnapshot sameTime = s.sample();
    EXPECT_FALSE(sameTime.download);

    tree.netDev({{QStringLiteral("eth0"), 2010, 30}});
    time.advance(500);
    const MachineSnapshot again = s.sample();
    // From the zero-time reading, (2010 − 1010) / 0.5 s = 2000 and (30 − 20) / 0.5 s = 20.
    EXPECT_EQ(again.download, 2000.0);
    EXPECT_EQ(again.upload, 20.0);
}

TEST_F(MetricsSamplerTest, ProcessorReadingsThatFailOrGoBack)
{
    auto s = sampler();
    s.sample();
    tree.remove(QStringLiteral("proc/stat"));
    // With no processor file there is no cpu, and the baseline stays.
    EXPECT_FALSE(s.sample().cpu);
    // A failed reading keeps the previous one: measured over the longer span.
    tree.cpu(200, 0, 150, 850);
    // From 100/0/50/850, user and system rose by 100 each and idle not at all, so 200 of 200 steps
    // were busy.
    EXPECT_EQ(s.sample().cpu, 100.0);
    // Counters that went back give none, and the new reading still counts.
    tree.cpu(10, 0, 10, 10);
    // Lower counters give no rate but replace the baseline.
    EXPECT_FALSE(s.sample().cpu);
    tree.cpu(10, 0, 10, 20);
    // Only idle rose, by 10: 0%.
    EXPECT_EQ(s.sample().cpu, 0.0);
}

TEST_F(MetricsSamplerTest, MissingSourcesLeaveTheirFieldsAbsent)
{
    tree.remove(QStringLiteral("proc/meminfo"));
    tree.remove(QStringLiteral("proc/net/dev"));
    QDir(tree.root() + QStringLiteral("/sys/class/drm")).removeRecursively();
    auto s = sampler();
    const MachineSnapshot snapshot = s.sample();
    // Memory fields come only from meminfo and the GPU ones only from the drm folder.
    EXPECT_FALSE(snapshot.memoryUsed);
    EXPECT_FALSE(snapshot.memoryWired);
    EXPECT_FALSE(snapshot.swapUsed);
    EXPECT_FALSE(snapshot.gpu);
    EXPECT_FALSE(snapshot.gpuName);
    EXPECT_GT(snapshot.memoryTotal, 0);   // the machine's own, never absent
}

TEST_F(MetricsSamplerTest, VolumesFollowTheListingRules)
{
    // Mounts that exercise each rule. The second mount of device 8:2 at /srv/again, tmpfs,
    // /boot/efi, the bind of /var/data and the nfs4 share are all dropped. The octal \040 in the
    // last mount point is a space.
    tree.write(QStringLiteral("proc/self/mountinfo"),
               "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "2 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw\n"
               "3 1 8:3 / /media/usb rw - vfat /dev/sdb1 rw\n"
               "4 1 8:2 / /srv/again rw - ext4 /dev/sda2 rw\n"
               "5 1 0:5 / /tmp rw - tmpfs tmpfs rw\n"
               "6 1 8:4 / /boot/efi rw - vfat /dev/sda4 rw\n"
               "7 1 8:1 /var/data /data rw - ext4 /dev/sda1 rw\n"
               "8 1 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
               "9 1 8:5 / /mnt/Backup rw - ext4 /dev/sdc1 rw\n"
               "10 1 8:6 / /mnt/apps rw - xfs /dev/sdd1 rw\n"
               "11 1 8:7 / /mnt/my\\040disk rw - ext4 /dev/sde1 rw\n");
    tree.link(QStringLiteral("dev/disk/by-uuid/1111-ROOT"), QStringLiteral("dev/sda1"));
    tree.link(QStringLiteral("dev/disk/by-uuid/2222-HOME"), QStringLiteral("dev/sda2"));
    // The label's \x20 escape becomes the space in Home Disk.
    tree.link(QStringLiteral("dev/disk/by-label/Home\\x20Disk"), QStringLiteral("dev/sda2"));
    // Total 0 and free 0 make the root's capacity unusable; free above total does the same for
    // /media/usb, while 0 free on /mnt/apps is kept.
    capacities = {{QStringLiteral("/"), VolumeCapacity{0, 0}},   // unusable: both absent
                  {QStringLiteral("/home"), VolumeCapacity{500, 100}},
                  {QStringLiteral("/media/usb"), VolumeCapacity{200, 300}},
                  {QStringLiteral("/mnt/Backup"), VolumeCapacity{50, 50}},
                  {QStringLiteral("/mnt/apps"), VolumeCapacity{80, 0}}};
    auto s = sampler();
    const MachineSnapshot snapshot = s.sample();

    // Root first, then by name with uppercase before lowercase. A volume with a uuid link uses it
    // as id and the others their mount point; the name is the label, or else the mount point's
    // last part.
    const QList<DiskSnapshot> expected = {
        {QStringLiteral("1111-ROOT"), QStringLiteral("/"), std::nullopt, std::nullopt, true},
        {QStringLiteral("/mnt/Backup"), QStringLiteral("Backup"), 50.0, 50.0, false},
        {QStringLiteral("2222-HOME"), QStringLiteral("Home Disk"), 500.0, 100.0, false},
        {QStringLiteral("/mnt/apps"), QStringLiteral("apps"), 80.0, 0.0, false},
        {QStringLiteral("/mnt/my disk"), QStringLiteral("my disk"), std::nullopt, std::nullopt, false},
        {QStringLiteral("/media/usb"), QStringLiteral("usb"), std::nullopt, std::nullopt, false},
    };
    EXPECT_EQ(snapshot.disks, expected);
    // Totals follow the root, whose capacity is unusable.
    EXPECT_FALSE(snapshot.diskTotal);
    EXPECT_FALSE(snapshot.diskFree);
    EXPECT_EQ(snapshot.diskName, QStringLiteral("/"));
}

TEST_F(MetricsSamplerTest, BtrfsSubvolumesAreVolumesButBindMountsAreNot)
{
    tree.write(QStringLiteral("proc/self/mountinfo"),
               "1 0 0:32 /@ / rw - btrfs /dev/sda2 rw,ssd,subvol=/@\n"
               "2 1 0:32 /@home /home rw - btrfs /dev/sda2 rw,ssd,subvol=/@home\n"
               "3 1 0:40 /@data /mnt/data rw - btrfs /dev/sdb1 rw,subvol=/@data\n"
               "4 1 0:40 /@data/www /srv/www rw - btrfs /dev/sdb1 rw,subvol=/@data\n");
    tree.link(QStringLiteral("dev/disk/by-uuid/AAAA-ROOT"), QStringLiteral("dev/sda2"));
    tree.link(QStringLiteral("dev/disk/by-uuid/BBBB-DATA"), QStringLiteral("dev/sdb1"));
    tree.link(QStringLiteral("dev/disk/by-label/System"), QStringLiteral("dev/sda2"));
    auto s = sampler();
    const MachineSnapshot snapshot = s.sample();
    // The root subvolume keeps its file system's identity; /home is the same
    // file system and /srv/www only part of one.
    const QList<DiskSnapshot> expected = {
        {QStringLiteral("AAAA-ROOT"), QStringLiteral("System"), 1000.0, 400.0, true},
        {QStringLiteral("BBBB-DATA"), QStringLiteral("data"), std::nullopt, std::nullopt, false},
    };
    // The root's label names it, and its capacity comes from the entry for mount point /.
    EXPECT_EQ(snapshot.disks, expected);
    EXPECT_EQ(snapshot.diskName, QStringLiteral("System"));
}

TEST_F(MetricsSamplerTest, VolumesAreReadAgainOnlyAfterTenSeconds)
{
    auto s = sampler();
    const MachineSnapshot first = s.sample();
    tree.write(QStringLiteral("proc/self/mountinfo"),
               "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / /data rw - ext4 /dev/sdb1 rw\n");
    capacities[QStringLiteral("/")] = VolumeCapacity{2000, 1000};
    time.advance(9999);
    // 9999 ms after the first volume read, the list and totals are the cached ones.
    const MachineSnapshot early = s.sample();
    EXPECT_EQ(early.disks, first.disks);
    EXPECT_EQ(early.diskTotal, 1000.0);
    time.advance(1);
    // At exactly 10 s, both the new mount and the new root capacity are read.
    const MachineSnapshot later = s.sample();
    EXPECT_EQ(later.disks.size(), 2);
    EXPECT_EQ(later.diskTotal, 2000.0);
    EXPECT_EQ(later.diskFree, 1000.0);
}

TEST_F(MetricsSamplerTest, FileSystemsAreAskedOnlyOnVolumeReads)
{
    tree.write(QStringLiteral("proc/self/mountinfo"),
               "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / /data rw - ext4 /dev/sdb1 rw\n");
    int asked = 0;
    MetricsSampler s(time, SystemReader(tree.root()), [&](const QString &) {
        ++asked;
        return std::optional<VolumeCapacity>(VolumeCapacity{100, 50});
    });
    // A minute of ticks: volumes read at 0, 10, 20, … 50 seconds.
    for (int second = 0; second < 60; ++second) {
        const MachineSnapshot snapshot = s.sample();
        EXPECT_EQ(snapshot.disks.size(), 2);
        time.advance(1000);
    }
    // Six volume reads of two mounts each.
    EXPECT_EQ(asked, 6 * 2);
}

TEST_F(MetricsSamplerTest, SummedCountersThatWrapGiveOneSampleWithoutRates)
{
    auto s = sampler();
    tree.netDev({{QStringLiteral("eth0"), 18446744073709551000ull, 100}});
    // eth0 starts 616 bytes below 2^64.
    s.sample();
    tree.netDev({{QStringLiteral("eth0"), 18446744073709551600ull, 300}});
    time.advance(1000);
    // 600 more bytes in 1 s.
    EXPECT_EQ(s.sample().download, 600.0);
    tree.netDev({{QStringLiteral("eth0"), 400, 500}});   // wrapped past 2^64
    time.advance(1000);
    const MachineSnapshot wrapped = s.sample();
    // A total below the last gives no rate, and the wrapped value becomes the baseline.
    EXPECT_FALSE(wrapped.download);
    EXPECT_FALSE(wrapped.upload);
    tree.netDev({{QStringLiteral("eth0"), 1400, 700}});
    time.advance(1000);
    // 1400 − 400 = 1000 bytes in 1 s.
    EXPECT_EQ(s.sample().download, 1000.0);
}

TEST_F(MetricsSamplerTest, GpuUtilizationOnlyWithinRange)
{
    const struct {
        const char *text;
        std::optional<double> expected;
    } cases[] = {{"0", 0.0}, {"100\n", 100.0}, {"42.5", 42.5}, {"150", std::nullopt},
                 {"-1", std::nullopt}, {"busy", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Accepts a number from 0 to 100 inclusive, trailing newline allowed; anything out of
        // range or not a finite number gives none.
        EXPECT_EQ(SystemReader::gpuUtilization(c.text), c.expected);
    }

    // Out of range: no usage, the name stays; a product name beats the driver.
    tree.write(QStringLiteral("sys/class/drm/card0/device/gpu_busy_percent"), "150\n");
    tree.write(QStringLiteral("sys/class/drm/card0/device/product_name"), "Radeon RX 6800\n");
    auto s = sampler();
    const MachineSnapshot snapshot = s.sample();
    EXPECT_FALSE(snapshot.gpu);
    EXPECT_EQ(snapshot.gpuName, QStringLiteral("Radeon RX 6800"));
}

TEST(MachineSnapshot, InitialHasOnlyMemoryAndUptime)
{
    // initial() fills memoryTotal and uptime from the machine itself and leaves every other field
    // at its default.
    const MachineSnapshot s = MachineSnapshot::initial();
    EXPECT_GT(s.memoryTotal, 0);
    EXPECT_GT(s.uptime, 0);
    MachineSnapshot expected;
    expected.memoryTotal = s.memoryTotal;
    expected.uptime = s.uptime;
    EXPECT_EQ(s, expected);
}

TEST(SystemMemory, PartsAlwaysAddUpToTotalMinusAvailable)
{
    // Each case has a total of 8000000 kB and kernel parts of 150000. Wired takes those parts and
    // compressed the Zswap value, each capped by what used has left, and active the rest. Typical:
    // used 2000000, so active is 2000000 − 150000 − 50000 = 1800000.
    const struct {
        const char *name;
        const char *available;
        const char *zswap;
        double wired, compressed, active;   // kB
    } cases[] = {
        {"typical", "6000000", "50000", 150000, 50000, 1800000},
        {"no zswap counter", "6000000", nullptr, 150000, 0, 1850000},
        {"kernel parts larger than used", "7900000", "50000", 100000, 0, 0},
        {"available above total", "9000000", "0", 0, 0, 0},
    };
    // With used at 100000, wired is cut to 100000 and nothing is left for compressed or active.
    // Available above total clamps used, and every part, to zero.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemTree tree;
        QByteArray text = QByteArray("MemTotal: 8000000 kB\nMemAvailable: ") + c.available
                          + " kB\nSUnreclaim: 100000 kB\nKernelStack: 20000 kB\nPageTables: 30000 kB\n";
        if (c.zswap)
            text += QByteArray("Zswap: ") + c.zswap + " kB\n";
        tree.write(QStringLiteral("proc/meminfo"), text);
        const auto m = SystemReader(tree.root()).memory();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->wired, c.wired * 1024);
        EXPECT_EQ(m->compressed, c.compressed * 1024);
        EXPECT_EQ(m->active, c.active * 1024);
    }
    SystemTree noAvailable;
    noAvailable.write(QStringLiteral("proc/meminfo"), "MemTotal: 8000000 kB\nAnonPages: 1 kB\n");
    // Without MemAvailable no memory reading is given.
    EXPECT_FALSE(SystemReader(noAvailable.root()).memory());
}
