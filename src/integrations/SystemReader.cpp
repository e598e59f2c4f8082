#include "integrations/SystemReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavlora {

namespace {

std::optional<quint64> toCount(const QByteArray &text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

QList<QByteArray> fields(const QByteArray &line)
{
    return line.simplified().split(' ');
}

// Undoes escapes of the form backslash, marker, digits: mountinfo writes
// blanks in mount points as \ooo, udev unsafe bytes in link names as \xNN.
QString unescape(const QByteArray &text, const QByteArray &marker, int digits, int base)
{
    QByteArray out;
    const qsizetype length = 1 + marker.size() + digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + length <= text.size() && text.mid(i + 1, marker.size()) == marker) {
            bool ok = false;
            const int value = text.mid(i + 1 + marker.size(), digits).toInt(&ok, base);
            if (ok) {
                out.append(char(value));
                i += length - 1;
                continue;
            }
        }
        out.append(text[i]);
    }
    return QString::fromUtf8(out);
}

QString unescapeOctal(const QByteArray &text)
{
    return unescape(text, {}, 3, 8);
}

QString unescapeHex(const QString &text)
{
    return unescape(text.toUtf8(), "x", 2, 16);
}

} // namespace

SystemReader::SystemReader(QString root)
    : m_root(std::move(root))
{
}

QString SystemReader::path(const QString &relative) const
{
    return QDir(m_root).filePath(relative);
}

QByteArray SystemReader::read(const QString &relative) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// /proc/stat's first line: user nice system idle iowait irq softirq steal….
// Interrupt and stolen time count as system time, waiting for I/O as idle;
// guest time is already part of user time.
std::optional<CPUReading> SystemReader::cpu() const
{
    const QByteArray text = read(QStringLiteral("proc/stat"));
    const QByteArray line = text.left(text.indexOf('\n'));
    const QList<QByteArray> f = fields(line);
    if (f.size() < 5 || f[0] != "cpu")
        return std::nullopt;
    std::vector<quint64> ticks;
    for (qsizetype i = 1; i < f.size() && i <= 8; ++i) {
        const auto v = toCount(f[i]);
        if (!v)
            return std::nullopt;
        ticks.push_back(*v);
    }
    ticks.resize(8, 0);
    CPUReading reading;
    reading.user = ticks[0];
    reading.nice = ticks[1];
    reading.system = ticks[2] + ticks[5] + ticks[6] + ticks[7];
    reading.idle = ticks[3] + ticks[4];
    return reading;
}

namespace {

// /proc/meminfo as bytes by counter name.
QHash<QByteArray, double> memInfo(const QByteArray &text)
{
    QHash<QByteArray, double> values;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QList<QByteArray> f = fields(line.mid(colon + 1));
        const auto v = toCount(f.value(0));
        if (!v)
            continue;
        values.insert(line.left(colon), f.value(1) == "kB" ? double(*v) * 1024.0 : double(*v));
    }
    return values;
}

} // namespace

// Linux has no wired/active/compressed pages as such, so the kernel's own
// "used" (MemTotal − MemAvailable) is split into: wired, kernel memory that
// is never reclaimed or swapped (SUnreclaim + KernelStack + PageTables);
// compressed, the zswap pool (Zswap; 0 without the counter); active, the
// rest. The three add up to what `free` shows as used.
std::optional<SystemReader::Memory> SystemReader::memory() const
{
    const auto values = memInfo(read(QStringLiteral("proc/meminfo")));
    for (const char *key : {"MemTotal", "MemAvailable", "SUnreclaim", "KernelStack", "PageTables"}) {
        if (!values.contains(key))
            return std::nullopt;
    }
    const double used = std::max(0.0, values.value("MemTotal") - values.value("MemAvailable"));
    Memory m;
    m.wired = std::min(used, values.value("SUnreclaim") + values.value("KernelStack") + values.value("PageTables"));
    m.compressed = std::min(used - m.wired, values.value("Zswap", 0.0));
    m.active = used - m.wired - m.compressed;
    return m;
}

std::optional<double> SystemReader::swapUsed() const
{
    const auto values = memInfo(read(QStringLiteral("proc/meminfo")));
    if (!values.contains("SwapTotal") || !values.contains("SwapFree"))
        return std::nullopt;
    return std::max(0.0, values.value("SwapTotal") - values.value("SwapFree"));
}

std::optional<double> SystemReader::physicalMemory() const
{
    const auto values = memInfo(read(QStringLiteral("proc/meminfo")));
    if (!values.contains("MemTotal"))
        return std::nullopt;
    return values.value("MemTotal");
}

std::optional<double> SystemReader::uptime() const
{
    bool ok = false;
    const double seconds = fields(read(QStringLiteral("proc/uptime"))).value(0).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<double> SystemReader::gpuUtilization(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 100)
        return std::nullopt;
    return value;
}

// The first graphics card that reports a busy percentage (amdgpu does), else
// the first card; its name is the board's product name, else its driver.
SystemReader::Gpu SystemReader::gpu() const
{
    static const QRegularExpression cardName(QStringLiteral("\\Acard(\\d+)\\z"));
    QList<QPair<int, QString>> cards;
    const QStringList entries = QDir(path(QStringLiteral("sys/class/drm"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : entries) {
        const auto match = cardName.match(entry);
        if (match.hasMatch() && QFileInfo::exists(path(QStringLiteral("sys/class/drm/%1/device").arg(entry))))
            cards.append({match.captured(1).toInt(), entry});
    }
    if (cards.isEmpty())
        return {};
    std::sort(cards.begin(), cards.end());
    auto chosen = cards.first().second;
    for (const auto &card : cards) {
        if (QFileInfo::exists(path(QStringLiteral("sys/class/drm/%1/device/gpu_busy_percent").arg(card.second)))) {
            chosen = card.second;
            break;
        }
    }
    const QString device = QStringLiteral("sys/class/drm/%1/device/").arg(chosen);
    Gpu gpu;
    const QByteArray busy = read(device + QStringLiteral("gpu_busy_percent"));
    if (!busy.isEmpty())
        gpu.usage = gpuUtilization(QString::fromUtf8(busy));
    QString name = QString::fromUtf8(read(device + QStringLiteral("product_name"))).trimmed();
    if (name.isEmpty()) {
        for (const QByteArray &line : read(device + QStringLiteral("uevent")).split('\n')) {
            if (line.startsWith("DRIVER="))
                name = QString::fromUtf8(line.mid(7)).trimmed();
        }
    }
    if (!name.isEmpty())
        gpu.name = name;
    return gpu;
}

namespace {

// Device node (as seen below the root) → name of the /dev/disk/by-* link.
QHash<QString, QString> diskLinks(const QString &root, const QString &folder)
{
    QHash<QString, QString> links;
    const QDir dir(QDir(root).filePath(folder));
    for (const QFileInfo &link : dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            links.insert(target, unescapeHex(link.fileName()));
    }
    return links;
}

} // namespace

// /proc/self/mountinfo: id parent major:minor root mount-point options
// [optional fields…] - type source super-options.
QList<SystemReader::Mount> SystemReader::mounts() const
{
    const auto uuids = diskLinks(m_root, QStringLiteral("dev/disk/by-uuid"));
    const auto labels = diskLinks(m_root, QStringLiteral("dev/disk/by-label"));
    QList<Mount> mounts;
    for (const QByteArray &line : read(QStringLiteral("proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> f = fields(line);
        const qsizetype dash = f.indexOf("-");
        if (f.size() < 5 || dash < 6 || dash + 2 >= f.size())
            continue;
        // A bind mount of part of another file system is not a volume; a
        // btrfs subvolume mounted as such (its root named in "subvol=") is.
        if (f[3] != "/" && !f.value(dash + 3).split(',').contains("subvol=" + f[3]))
            continue;
        Mount m;
        m.mountPoint = unescapeOctal(f[4]);
        m.fileSystem = QString::fromUtf8(f[dash + 1]);
        m.source = unescapeOctal(f[dash + 2]);
        if (m.source.startsWith(u'/')) {
            const QString node = QFileInfo(path(m.source.mid(1))).canonicalFilePath();
            if (!node.isEmpty()) {
                m.uuid = uuids.value(node);
                m.label = labels.value(node);
            }
        }
        mounts.append(m);
    }
    return mounts;
}

bool SystemReader::isListedInterface(const QString &name)
{
    static const QStringList prefixes = {
        QStringLiteral("en"), QStringLiteral("eth"),                           // Ethernet
        QStringLiteral("wl"),                                                  // Wi-Fi
        QStringLiteral("ww"),                                                  // WWAN
        QStringLiteral("tun"), QStringLiteral("wg"), QStringLiteral("ppp"),   // tunnels
        QStringLiteral("tailscale"),
    };
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString &p) { return name.startsWith(p); });
}

// /proc/net/dev: per interface 8 receive then 8 transmit counters, bytes
// first; the flags (IFF_UP 0x1, IFF_LOOPBACK 0x8) come from sysfs.
std::optional<QList<SystemReader::Interface>> SystemReader::interfaces() const
{
    QFile file(path(QStringLiteral("proc/net/dev")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<Interface> list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QList<QByteArray> f = fields(line.mid(colon + 1));
        const auto received = toCount(f.value(0));
        const auto sent = toCount(f.value(8));
        if (f.size() < 9 || !received || !sent)
            continue;
        Interface i;
        i.name = QString::fromUtf8(line.left(colon).trimmed());
        i.received = *received;
        i.sent = *sent;
        bool ok = false;
        const uint flags = read(QStringLiteral("sys/class/net/%1/flags").arg(i.name)).trimmed().toUInt(&ok, 16);
        i.up = ok && (flags & 0x1);
        i.loopback = ok ? (flags & 0x8) != 0 : i.name == QLatin1String("lo");
        // Tunnels, bridges, veth pairs and other virtual interfaces have no
        // device behind them in sysfs.
        i.physical = QFileInfo::exists(path(QStringLiteral("sys/class/net/%1/device").arg(i.name)));
        list.append(i);
    }
    return list;
}

// /sys/block/<name>/stat counts 512-byte sectors whatever the device's own
// sector size. Loop, RAM and mapper devices repeat the traffic of real disks
// or are no storage, and an empty device has nothing to show.
std::optional<QList<SystemReader::BlockDevice>> SystemReader::blockDevices() const
{
    const QDir dir(path(QStringLiteral("sys/block")));
    if (!dir.exists())
        return std::nullopt;
    static const QStringList skipped = {QStringLiteral("loop"), QStringLiteral("ram"), QStringLiteral("zram"),
                                        QStringLiteral("dm-"), QStringLiteral("md")};
    QList<BlockDevice> devices;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (std::any_of(skipped.begin(), skipped.end(), [&](const QString &p) { return name.startsWith(p); }))
            continue;
        const QString base = QStringLiteral("sys/block/%1/").arg(name);
        if (toCount(read(base + QStringLiteral("size")).trimmed()).value_or(0) == 0)
            continue;
        const QList<QByteArray> stat = fields(read(base + QStringLiteral("stat")));
        const auto sectorsRead = toCount(stat.value(2));
        const auto sectorsWritten = toCount(stat.value(6));
        const QList<QByteArray> number = read(base + QStringLiteral("dev")).trimmed().split(':');
        const auto major = toCount(number.value(0));
        const auto minor = toCount(number.value(1));
        if (!sectorsRead || !sectorsWritten || number.size() != 2 || !major || !minor)
            continue;
        BlockDevice d;
        d.id = QString::number(quint64(makedev(unsigned(*major), unsigned(*minor))));
        d.name = name;
        d.bytesRead = double(*sectorsRead) * 512.0;
        d.bytesWritten = double(*sectorsWritten) * 512.0;
        devices.append(d);
    }
    return devices;
}

// pid (comm) state ppid … flags (9th) … utime stime (14th, 15th) … rss
// (24th, pages). The name may hold blanks and parentheses: it ends at the
// last ')'.
std::optional<SystemReader::Process> SystemReader::parseProcessStat(const QByteArray &line, double pageSize)
{
    constexpr quint64 kernelThreadFlag = 0x00200000;   // PF_KTHREAD
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open <= 0 || close < open)
        return std::nullopt;
    bool ok = false;
    const qint64 id = line.left(open).trimmed().toLongLong(&ok);
    const QList<QByteArray> f = fields(line.mid(close + 1));
    if (!ok || f.size() < 22)
        return std::nullopt;
    const auto parent = toCount(f[1]);
    const auto flags = toCount(f[6]);
    const auto user = toCount(f[11]);
    const auto system = toCount(f[12]);
    const auto rss = toCount(f[21]);
    if (!parent || !flags || !user || !system || !rss)
        return std::nullopt;
    Process p;
    p.id = id;
    p.parent = qint64(*parent);
    p.name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    p.cpuTicks = *user + *system;
    p.resident = double(*rss) * pageSize;
    p.kernelThread = (*flags & kernelThreadFlag) != 0;
    return p;
}

std::optional<QList<SystemReader::Process>> SystemReader::processes() const
{
    const QDir dir(path(QStringLiteral("proc")));
    if (!dir.exists())
        return std::nullopt;
    const double pageSize = double(sysconf(_SC_PAGESIZE));
    static const QRegularExpression number(QStringLiteral("\\A\\d+\\z"));
    QList<Process> list;
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!number.match(entry).hasMatch())
            continue;
        // A process that ended since the listing has no file left to read.
        if (const auto p = parseProcessStat(read(QStringLiteral("proc/%1/stat").arg(entry)), pageSize))
            list.append(*p);
    }
    return list;
}

std::optional<qint64> SystemReader::selfProcessId() const
{
    const QByteArray text = read(QStringLiteral("proc/self/stat"));
    bool ok = false;
    const qint64 id = text.left(text.indexOf(' ')).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

double SystemReader::clockTicksPerSecond()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(ticks) : 100.0;
}

} // namespace tavlora
