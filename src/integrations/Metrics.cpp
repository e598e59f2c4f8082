/*
 * Builds machine-metrics samples from a SystemReader and turns them into JSON.
 * MetricsSampler::sample reads memory, uptime, CPU, GPU, volumes and network on each call. CPU and
 * network figures are rates, so the sampler keeps the previous reading, and the first call leaves
 * them absent. Volumes come from readDisks, which keeps local-disk file systems outside system
 * mounts, and they are re-read only after volumeInterval seconds of clock uptime; the startup
 * volume's figures are cached with them. Absent optionals become JSON null, while memoryTotal and
 * uptime fall back to sysconf and CLOCK_BOOTTIME when the reader has no value.
 */
#include "integrations/Metrics.h"

#include "integrations/TextRules.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <ctime>

#include <sys/statvfs.h>
#include <unistd.h>

namespace tavlora {

namespace {

QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

double systemPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // Either sysconf call returns -1 when the value is unknown; 0 is reported then rather than a
    // negative or meaningless product.
    return pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 0.0;
}

double systemUptime()
{
    timespec ts{};
    // CLOCK_BOOTTIME keeps counting while the machine is suspended, so this is the time since boot
    // including sleep.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// File systems that live on a local disk. Everything else (network, memory,
// pseudo and overlay file systems, squashfs images of snaps) is no volume.
bool isLocalDiskFileSystem(const QString &type)
{
    static const QSet<QString> types = {
        QStringLiteral("ext2"),   QStringLiteral("ext3"),  QStringLiteral("ext4"),     QStringLiteral("xfs"),
        QStringLiteral("btrfs"),  QStringLiteral("f2fs"),  QStringLiteral("jfs"),      QStringLiteral("reiserfs"),
        QStringLiteral("vfat"),   QStringLiteral("exfat"), QStringLiteral("ntfs"),     QStringLiteral("ntfs3"),
        QStringLiteral("fuseblk"), QStringLiteral("hfs"),  QStringLiteral("hfsplus"),  QStringLiteral("apfs"),
        QStringLiteral("bcachefs"), QStringLiteral("nilfs2"), QStringLiteral("udf"),   QStringLiteral("iso9660"),
        QStringLiteral("zfs"),
    };
    return types.contains(type);
}

// Mounts the system keeps for itself, as a file manager hides them.
bool isSystemMountPoint(const QString &mountPoint)
{
    static const QStringList prefixes = {
        QStringLiteral("/boot"), QStringLiteral("/efi"),  QStringLiteral("/proc"), QStringLiteral("/sys"),
        QStringLiteral("/dev"),  QStringLiteral("/snap"), QStringLiteral("/var/snap"),
        QStringLiteral("/var/lib"), QStringLiteral("/run"),
    };
    // Removable media mounted below /run/media/ stay visible although /run is a system prefix, so
    // this test has to come before the prefix check.
    if (mountPoint.startsWith(QLatin1String("/run/media/")))
        return false;
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) {
        // A prefix counts only at a path boundary: "/dev" and "/dev/shm" match, but "/devices"
        // does not.
        return mountPoint.startsWith(p) && (mountPoint.size() == p.size() || mountPoint[p.size()] == u'/');
    });
}

} // namespace

QJsonObject DiskSnapshot::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("total"), orNull(total)},
                       {QStringLiteral("free"), orNull(free)},
                       {QStringLiteral("startup"), startup}};
}

MachineSnapshot MachineSnapshot::initial()
{
    MachineSnapshot s;
    s.memoryTotal = systemPhysicalMemory();
    s.uptime = systemUptime();
    return s;
}

QJsonObject MachineSnapshot::toJson() const
{
    QJsonArray diskList;
    for (const DiskSnapshot &d : disks)
        diskList.append(d.toJson());
    return QJsonObject{{QStringLiteral("disks"), diskList},
                       {QStringLiteral("diskTotal"), orNull(diskTotal)},
                       {QStringLiteral("diskFree"), orNull(diskFree)},
                       {QStringLiteral("diskName"), orNull(diskName)},
                       {QStringLiteral("gpu"), orNull(gpu)},
                       {QStringLiteral("gpuName"), orNull(gpuName)},
                       {QStringLiteral("memoryWired"), orNull(memoryWired)},
                       {QStringLiteral("memoryActive"), orNull(memoryActive)},
                       {QStringLiteral("memoryCompressed"), orNull(memoryCompressed)},
                       {QStringLiteral("swapUsed"), orNull(swapUsed)},
                       {QStringLiteral("cpu"), orNull(cpu)},
                       {QStringLiteral("memoryUsed"), orNull(memoryUsed)},
                       {QStringLiteral("memoryTotal"), memoryTotal},
                       {QStringLiteral("download"), orNull(download)},
                       {QStringLiteral("upload"), orNull(upload)},
                       {QStringLiteral("uptime"), uptime}};
}

MetricsSampler::MetricsSampler(const Clock &clock, SystemReader reader, VolumeStats volumeStats)
    : m_clock(clock)
    , m_reader(std::move(reader))
    , m_volumeStats(std::move(volumeStats))
{
    // Without injected stats, capacity is read with statvfs below the reader's root, so a reader
    // with another root measures paths inside it. mid(1) drops the leading slash because
    // QDir::filePath returns an absolute argument unchanged; root "/tmp/r" with "/home" gives
    // "/tmp/r/home".
    if (!m_volumeStats) {
        const QString root = m_reader.root();
        m_volumeStats = [root](const QString &mountPoint) {
            return fileSystemCapacity(QDir(root).filePath(mountPoint.mid(1)));
        };
    }
}

std::optional<VolumeCapacity> MetricsSampler::fileSystemCapacity(const QString &path)
{
    struct statvfs info{};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // f_frsize is the unit of the block counts. f_bavail is the space open to unprivileged users,
    // so reserved blocks do not count as free.
    return VolumeCapacity{double(info.f_blocks) * double(info.f_frsize), double(info.f_bavail) * double(info.f_frsize)};
}

MachineSnapshot MetricsSampler::sample()
{
    MachineSnapshot s;
    // One read of /proc/meminfo serves the total, the parts and the swap.
    const auto memory = m_reader.memoryInfo();
    // When the reader gives no memory info or no total, physical memory from sysconf is used
    // instead.
    s.memoryTotal = memory && memory->total ? *memory->total : systemPhysicalMemory();
    s.uptime = m_reader.uptime().value_or(systemUptime());

    // Utilization needs two counter readings, so the first successful read only stores one and cpu
    // stays absent. A failed read keeps the older reading as the baseline.
    if (const auto reading = m_reader.cpu()) {
        if (m_previousCPU)
            s.cpu = CPUReading::utilization(*m_previousCPU, *reading);
        m_previousCPU = reading;
    }

    if (const auto used = memory ? SystemReader::usedMemory(*memory) : std::nullopt) {
        s.memoryActive = used->active;
        s.memoryWired = used->wired;
        s.memoryCompressed = used->compressed;
        s.memoryUsed = used->active + used->wired + used->compressed;
    }
    if (memory)
        s.swapUsed = SystemReader::usedSwap(*memory);

    const SystemReader::Gpu gpu = m_reader.gpu();
    s.gpu = gpu.usage;
    s.gpuName = gpu.name;

    // Clock uptime in seconds is the time base for both the volume interval and the network rates,
    // so changes to the wall clock do not disturb them.
    const double now = double(m_clock.uptimeMs()) / 1000.0;

    // Volumes are read on the first call and again once at least volumeInterval (10 s) has passed;
    // between reads the cached list and startup figures are reused. m_previousDisk is cleared
    // first, so a list without a startup volume leaves the disk totals absent.
    if (!m_lastDiskSample || now - *m_lastDiskSample >= volumeInterval) {
        m_disks = readDisks();
        m_previousDisk = {};
        const auto startup = std::find_if(m_disks.begin(), m_disks.end(), [](const DiskSnapshot &d) { return d.startup; });
        if (startup != m_disks.end())
            m_previousDisk = {startup->total, startup->free, startup->name};
        m_lastDiskSample = now;
    }
    s.disks = m_disks;
    s.diskTotal = m_previousDisk.total;
    s.diskFree = m_previousDisk.free;
    s.diskName = m_previousDisk.name;

    if (const auto list = m_reader.interfaces()) {
        quint64 rx = 0;
        quint64 tx = 0;
        for (const SystemReader::Interface &i : *list) {
            // Only interfaces that are up, physical and not loopback are summed.
            if (i.up && !i.loopback && i.physical) {
                rx += i.received;
                tx += i.sent;
            }
        }
        // A rate needs an earlier reading, elapsed time and counters that did not go backwards. A
        // drop in either sum skips the rate for this sample, but the new totals still become the
        // baseline. Received bytes going from 1,000,000 to 1,500,000 over 2 s give a download of
        // 250,000 bytes per second.
        if (m_previousNetwork && m_previousNetwork->time < now && rx >= m_previousNetwork->rx
            && tx >= m_previousNetwork->tx) {
            const double elapsed = now - m_previousNetwork->time;
            s.download = double(rx - m_previousNetwork->rx) / elapsed;
            s.upload = double(tx - m_previousNetwork->tx) / elapsed;
        }
        m_previousNetwork = NetworkReading{rx, tx, now};
    }
    return s;
}

// The root file system is the startup volume and comes first; other local
// disk volumes follow by name, each volume once.
QList<DiskSnapshot> MetricsSampler::readDisks() const
{
    const QList<SystemReader::Mount> mounts = m_reader.mounts();
    // A placeholder keeps "/" as the first candidate even when the mount list lacks it; its empty
    // uuid makes its id "/".
    SystemReader::Mount root{QStringLiteral("/"), {}, {}, {}, {}};
    for (const SystemReader::Mount &m : mounts) {
        if (m.mountPoint == QLatin1String("/"))
            root = m;   // the last mount on "/" is the one in use
    }
    QList<SystemReader::Mount> candidates{root};
    for (const SystemReader::Mount &m : mounts) {
        // Root is already a candidate. Any other mount must have a local disk type, lie outside
        // the system mount points and come from a /dev/ device; zfs is the exception because its
        // source is a dataset name.
        if (m.mountPoint == QLatin1String("/") || !isLocalDiskFileSystem(m.fileSystem)
            || isSystemMountPoint(m.mountPoint))
            continue;
        if (!m.source.startsWith(QLatin1String("/dev/")) && m.fileSystem != QLatin1String("zfs"))
            continue;
        candidates.append(m);
    }

    QList<DiskSnapshot> disks;
    QSet<QString> seen;
    for (const SystemReader::Mount &m : candidates) {
        DiskSnapshot d;
        // A volume mounted at several points shares one UUID and is kept only once, from its first
        // candidate, so the root entry wins over later duplicates.
        d.id = m.uuid.isEmpty() ? m.mountPoint : m.uuid;
        if (seen.contains(d.id))
            continue;
        seen.insert(d.id);
        if (const auto capacity = m_volumeStats(m.mountPoint)) {
            // Capacity is kept only when it is plausible: a total of at least one byte and an
            // available amount between 0 and the total. Otherwise total and free stay absent
            // together.
            if (capacity->total >= 1 && capacity->available >= 0 && capacity->available <= capacity->total) {
                d.total = capacity->total;
                d.free = capacity->available;
            }
        }
        // With no label, "/media/usb" is named "usb".
        d.name = m.label.isEmpty() ? lastPathComponent(m.mountPoint) : m.label;
        d.startup = m.mountPoint == QLatin1String("/");
        disks.append(d);
    }
    // A "0" or "1" prefix sorts the startup volume first, and the rest follow by name in
    // code-point order. The stable sort keeps equal names in mount order.
    std::stable_sort(disks.begin(), disks.end(), [](const DiskSnapshot &a, const DiskSnapshot &b) {
        return codePointLess((a.startup ? u'0' : u'1') + a.name, (b.startup ? u'0' : u'1') + b.name);
    });
    return disks;
}

} // namespace tavlora
