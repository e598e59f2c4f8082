#include "platform/linux/SystemReader.h"

#include "platform/linux/KernelFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavlora {

namespace {

// The blanks QByteArray::simplified() knows, which the kernel's tables use.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next run of non-blank characters; empty at the end.
std::string_view nextField(std::string_view &text)
{
    size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    size_t end = start;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    const std::string_view field = text.substr(start, end - start);
    text.remove_prefix(end);
    return field;
}

// The next line without its line feed; `text` moves past it.
std::string_view nextLine(std::string_view &text)
{
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The whole field as a number, nothing before or after it; integers in
// `base`, floating point in decimal.
template <typename T>
std::optional<T> toNumber(std::string_view field, int base = 10)
{
    T value{};
    const char *end = field.data() + field.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(field.data(), end, value);
    else
        result = std::from_chars(field.data(), end, value, base);
    if (field.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<quint64> toCount(std::string_view field)
{
    return toNumber<quint64>(field);
}

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

bool isNumberName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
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

QString unescapeOctal(std::string_view text)
{
    if (text.find('\\') == std::string_view::npos)
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    return unescape(QByteArray(text.data(), qsizetype(text.size())), {}, 3, 8);
}

// A comma-separated option list holds `name` followed by `value`.
bool hasOption(std::string_view options, std::string_view name, std::string_view value)
{
    while (!options.empty()) {
        const size_t comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        if (option.size() == name.size() + value.size() && option.starts_with(name) && option.ends_with(value))
            return true;
        options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
    }
    return false;
}

QString unescapeHex(const QString &text)
{
    return unescape(text.toUtf8(), "x", 2, 16);
}

bool exists(const QByteArray &path)
{
    return ::access(path.constData(), F_OK) == 0;
}

} // namespace

// The files read on every sample, kept open, and what is known of the
// interfaces, block devices and graphics card they belong to.
struct SystemReader::Files {
    explicit Files(const QString &root)
        : base(rootFolder(root))
        , stat(base + "proc/stat")
        , meminfo(base + "proc/meminfo")
        , uptime(base + "proc/uptime")
        , netDev(base + "proc/net/dev")
    {
    }

    static QByteArray rootFolder(const QString &root)
    {
        QByteArray folder = QFile::encodeName(QDir(root).absolutePath());
        if (!folder.endsWith('/'))
            folder += '/';
        return folder;
    }

    struct Net {
        std::string name;
        QString displayName;
        KernelFile flags;
        int index = 0;
        bool physical = false;
        unsigned seen = 0;
    };
    struct Block {
        std::string name;
        QString displayName;
        std::optional<QString> id;   // read again until it parses
        KernelFile size;
        KernelFile stat;
        unsigned seen = 0;
    };
    struct Card {
        QByteArray device;   // …/drm/cardN/device/
        KernelFile busy;
        std::optional<QString> name;
    };

    QByteArray base;   // the root with a trailing slash
    KernelFile stat;
    KernelFile meminfo;
    KernelFile uptime;
    KernelFile netDev;
    std::vector<Net> nets;
    std::vector<Block> blocks;
    std::optional<Card> card;
    unsigned generation = 0;
    std::string scratch;
};

SystemReader::SystemReader(QString root)
    : m_root(std::move(root))
    , m_files(std::make_unique<Files>(m_root))
{
}

SystemReader::~SystemReader() = default;
SystemReader::SystemReader(SystemReader &&) noexcept = default;
SystemReader &SystemReader::operator=(SystemReader &&) noexcept = default;

QString SystemReader::path(const QString &relative) const
{
    return QDir(m_root).filePath(relative);
}

// /proc/stat's first line: user nice system idle iowait irq softirq steal….
// Interrupt and stolen time count as system time, waiting for I/O as idle;
// guest time is already part of user time.
std::optional<CPUReading> SystemReader::parseCpu(std::string_view procStat)
{
    std::string_view line = nextLine(procStat);
    if (nextField(line) != "cpu")
        return std::nullopt;
    quint64 ticks[8] = {};
    int count = 0;
    for (std::string_view field = nextField(line); !field.empty() && count < 8; field = nextField(line)) {
        const auto value = toCount(field);
        if (!value)
            return std::nullopt;
        ticks[count++] = *value;
    }
    if (count < 4)
        return std::nullopt;
    CPUReading reading;
    reading.user = ticks[0];
    reading.nice = ticks[1];
    reading.system = ticks[2] + ticks[5] + ticks[6] + ticks[7];
    reading.idle = ticks[3] + ticks[4];
    return reading;
}

std::optional<CPUReading> SystemReader::cpu()
{
    const auto text = m_files->stat.read();
    return text ? parseCpu(*text) : std::nullopt;
}

// "Name:   value kB" per line; a value without unit is a plain count.
SystemReader::MemoryInfo SystemReader::parseMemoryInfo(std::string_view procMeminfo)
{
    MemoryInfo info;
    const std::pair<std::string_view, std::optional<double> MemoryInfo::*> wanted[] = {
        {"MemTotal", &MemoryInfo::total},           {"MemAvailable", &MemoryInfo::available},
        {"SUnreclaim", &MemoryInfo::unreclaimable}, {"KernelStack", &MemoryInfo::kernelStack},
        {"PageTables", &MemoryInfo::pageTables},    {"Zswap", &MemoryInfo::zswap},
        {"SwapTotal", &MemoryInfo::swapTotal},      {"SwapFree", &MemoryInfo::swapFree},
    };
    while (!procMeminfo.empty()) {
        std::string_view line = nextLine(procMeminfo);
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const auto field = std::find_if(std::begin(wanted), std::end(wanted), [&](const auto &w) { return w.first == name; });
        if (field == std::end(wanted))
            continue;
        line.remove_prefix(colon + 1);
        const auto value = toCount(nextField(line));
        if (!value)
            continue;
        info.*(field->second) = nextField(line) == "kB" ? double(*value) * 1024.0 : double(*value);
    }
    return info;
}

std::optional<SystemReader::MemoryInfo> SystemReader::memoryInfo()
{
    const auto text = m_files->meminfo.read();
    return text ? std::optional<MemoryInfo>(parseMemoryInfo(*text)) : std::nullopt;
}

// Linux has no wired/active/compressed pages as such, so the kernel's own
// "used" (MemTotal − MemAvailable) is split into: wired, kernel memory that
// is never reclaimed or swapped (SUnreclaim + KernelStack + PageTables);
// compressed, the zswap pool (Zswap; 0 without the counter); active, the
// rest. The three add up to what `free` shows as used.
std::optional<SystemReader::Memory> SystemReader::usedMemory(const MemoryInfo &info)
{
    if (!info.total || !info.available || !info.unreclaimable || !info.kernelStack || !info.pageTables)
        return std::nullopt;
    const double used = std::max(0.0, *info.total - *info.available);
    Memory m;
    m.wired = std::min(used, *info.unreclaimable + *info.kernelStack + *info.pageTables);
    m.compressed = std::min(used - m.wired, info.zswap.value_or(0.0));
    m.active = used - m.wired - m.compressed;
    return m;
}

std::optional<SystemReader::Memory> SystemReader::memory()
{
    const auto info = memoryInfo();
    return info ? usedMemory(*info) : std::nullopt;
}

std::optional<double> SystemReader::usedSwap(const MemoryInfo &info)
{
    if (!info.swapTotal || !info.swapFree)
        return std::nullopt;
    return std::max(0.0, *info.swapTotal - *info.swapFree);
}

std::optional<double> SystemReader::parseUptime(std::string_view procUptime)
{
    const auto seconds = toNumber<double>(nextField(procUptime));
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<double> SystemReader::uptime()
{
    const auto text = m_files->uptime.read();
    return text ? parseUptime(*text) : std::nullopt;
}

std::optional<double> SystemReader::gpuUtilization(std::string_view text)
{
    const auto value = toNumber<double>(trimmed(text));
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 100)
        return std::nullopt;
    return value;
}

// The first graphics card that reports a busy percentage (amdgpu does), else
// the first card; its name is the board's product name, else its driver.
// The card's name stays known while the same card is chosen.
SystemReader::Gpu SystemReader::gpu()
{
    const QByteArray drm = m_files->base + "sys/class/drm/";
    std::vector<std::pair<quint64, QByteArray>> cards;
    if (DIR *dir = ::opendir(drm.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with("card") || !isNumberName(name.substr(4)))
                continue;
            const auto number = toCount(name.substr(4));
            const QByteArray card = drm + entry->d_name;
            if (number && exists(card + "/device"))
                cards.emplace_back(*number, card);
        }
        ::closedir(dir);
    }
    if (cards.empty()) {
        m_files->card.reset();
        return {};
    }
    std::sort(cards.begin(), cards.end());
    QByteArray chosen = cards.front().second + "/device/";
    for (const auto &card : cards) {
        if (exists(card.second + "/device/gpu_busy_percent")) {
            chosen = card.second + "/device/";
            break;
        }
    }
    auto &card = m_files->card;
    if (!card || card->device != chosen) {
        card.emplace(Files::Card{chosen, KernelFile(chosen + "gpu_busy_percent"), std::nullopt});
        std::string &buffer = m_files->scratch;
        auto product = KernelFile::readOnce(QByteArray(chosen + "product_name").constData(), buffer);
        std::string_view name = product ? trimmed(*product) : std::string_view();
        std::string driver;
        if (name.empty()) {
            if (auto uevent = KernelFile::readOnce(QByteArray(chosen + "uevent").constData(), buffer)) {
                while (!uevent->empty()) {
                    const std::string_view line = nextLine(*uevent);
                    if (line.starts_with("DRIVER="))
                        driver = std::string(trimmed(line.substr(7)));
                }
            }
            name = driver;
        }
        if (!name.empty())
            card->name = QString::fromUtf8(name.data(), qsizetype(name.size()));
    }
    Gpu gpu;
    if (const auto busy = card->busy.read(); busy && !busy->empty())
        gpu.usage = gpuUtilization(*busy);
    gpu.name = card->name;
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
    QList<Mount> mounts;
    std::string buffer;
    const auto text = KernelFile::readOnce(QByteArray(m_files->base + "proc/self/mountinfo").constData(), buffer);
    if (!text)
        return mounts;
    const auto uuids = diskLinks(m_root, QStringLiteral("dev/disk/by-uuid"));
    const auto labels = diskLinks(m_root, QStringLiteral("dev/disk/by-label"));
    std::vector<std::string_view> f;
    for (std::string_view rest = *text; !rest.empty();) {
        std::string_view line = nextLine(rest);
        f.clear();
        for (std::string_view field = nextField(line); !field.empty(); field = nextField(line))
            f.push_back(field);
        const size_t dash = size_t(std::find(f.begin(), f.end(), "-") - f.begin());
        if (f.size() < 5 || dash == f.size() || dash < 6 || dash + 2 >= f.size())
            continue;
        // A bind mount of part of another file system is not a volume; a
        // btrfs subvolume mounted as such (its root named in "subvol=") is.
        if (f[3] != "/" && !hasOption(dash + 3 < f.size() ? f[dash + 3] : std::string_view(), "subvol=", f[3]))
            continue;
        Mount m;
        m.mountPoint = unescapeOctal(f[4]);
        m.fileSystem = QString::fromUtf8(f[dash + 1].data(), qsizetype(f[dash + 1].size()));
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

// /proc/net/dev: "name: " then 8 receive and 8 transmit counters, bytes
// first. A row without both byte counts is left out.
std::vector<SystemReader::InterfaceCounters> SystemReader::parseInterfaceCounters(std::string_view procNetDev)
{
    std::vector<InterfaceCounters> rows;
    while (!procNetDev.empty()) {
        std::string_view line = nextLine(procNetDev);
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            continue;
        InterfaceCounters row;
        row.name = trimmed(line.substr(0, colon));
        line.remove_prefix(colon + 1);
        std::string_view f[9];
        int count = 0;
        while (count < 9 && !(f[count] = nextField(line)).empty())
            ++count;
        const auto received = toCount(f[0]);
        const auto sent = toCount(f[8]);
        if (count < 9 || !received || !sent)
            continue;
        row.received = *received;
        row.sent = *sent;
        rows.push_back(row);
    }
    return rows;
}

// The flags (IFF_UP 0x1, IFF_LOOPBACK 0x8) come from sysfs; an interface's
// index and whether a device backs it are read when it first shows.
std::optional<QList<SystemReader::Interface>> SystemReader::interfaces()
{
    Files &files = *m_files;
    const auto text = files.netDev.read();
    if (!text)
        return std::nullopt;
    const unsigned generation = ++files.generation;
    QList<Interface> list;
    for (const InterfaceCounters &row : parseInterfaceCounters(*text)) {
        auto net = std::find_if(files.nets.begin(), files.nets.end(), [&](const Files::Net &n) { return n.name == row.name; });
        if (net == files.nets.end()) {
            const QByteArray base = files.base + "sys/class/net/" + QByteArray(row.name.data(), qsizetype(row.name.size())) + '/';
            Files::Net fresh;
            fresh.name = std::string(row.name);
            fresh.displayName = QString::fromUtf8(row.name.data(), qsizetype(row.name.size()));
            fresh.flags = KernelFile(base + "flags");
            // Tunnels, bridges, veth pairs and other virtual interfaces
            // have no device behind them in sysfs.
            fresh.physical = exists(base + "device");
            if (const auto index = KernelFile::readOnce(QByteArray(base + "ifindex").constData(), files.scratch))
                fresh.index = toNumber<int>(trimmed(*index)).value_or(0);
            files.nets.push_back(std::move(fresh));
            net = files.nets.end() - 1;
        }
        net->seen = generation;
        Interface i;
        i.name = net->displayName;
        i.index = net->index;
        i.received = row.received;
        i.sent = row.sent;
        std::optional<quint64> flags;
        if (auto flagsText = net->flags.read()) {
            std::string_view hex = trimmed(*flagsText);
            if (hex.starts_with("0x") || hex.starts_with("0X"))
                hex.remove_prefix(2);
            flags = toNumber<quint64>(hex, 16);
        }
        i.up = flags && (*flags & 0x1);
        i.loopback = flags ? (*flags & 0x8) != 0 : i.name == QLatin1String("lo");
        i.physical = net->physical;
        list.append(i);
    }
    std::erase_if(files.nets, [&](const Files::Net &n) { return n.seen != generation; });
    return list;
}

std::optional<std::pair<quint64, quint64>> SystemReader::parseBlockStat(std::string_view text)
{
    std::string_view f[7];
    for (auto &field : f)
        field = nextField(text);
    const auto sectorsRead = toCount(f[2]);
    const auto sectorsWritten = toCount(f[6]);
    if (!sectorsRead || !sectorsWritten)
        return std::nullopt;
    return std::pair{*sectorsRead, *sectorsWritten};
}

// /sys/block/<name>/stat counts 512-byte sectors whatever the device's own
// sector size. Loop, RAM and mapper devices repeat the traffic of real disks
// or are no storage, and an empty device has nothing to show.
std::optional<QList<SystemReader::BlockDevice>> SystemReader::blockDevices()
{
    Files &files = *m_files;
    const QByteArray folder = files.base + "sys/block/";
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    const unsigned generation = ++files.generation;
    QList<BlockDevice> devices;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || startsWithAny(name, {"loop", "ram", "zram", "dm-", "md"}))
            continue;
        auto block = std::find_if(files.blocks.begin(), files.blocks.end(), [&](const Files::Block &b) { return b.name == name; });
        if (block == files.blocks.end()) {
            const QByteArray base = folder + entry->d_name + '/';
            files.blocks.push_back(Files::Block{std::string(name), QString::fromUtf8(entry->d_name), std::nullopt,
                                                KernelFile(base + "size"), KernelFile(base + "stat"), 0});
            block = files.blocks.end() - 1;
        }
        block->seen = generation;
        if (!block->id) {
            const auto number = KernelFile::readOnce(QByteArray(folder + entry->d_name + "/dev").constData(), files.scratch);
            std::string_view text = number ? trimmed(*number) : std::string_view();
            const size_t colon = text.find(':');
            const auto major = toCount(text.substr(0, colon));
            const auto minor = colon == std::string_view::npos ? std::nullopt : toCount(text.substr(colon + 1));
            if (major && minor)
                block->id = QString::number(quint64(makedev(unsigned(*major), unsigned(*minor))));
        }
        const auto size = block->size.read();
        if (!size || toCount(trimmed(*size)).value_or(0) == 0)
            continue;
        const auto stat = block->stat.read();
        const auto sectors = stat ? parseBlockStat(*stat) : std::nullopt;
        if (!sectors || !block->id)
            continue;
        BlockDevice d;
        d.id = *block->id;
        d.name = block->displayName;
        d.bytesRead = double(sectors->first) * 512.0;
        d.bytesWritten = double(sectors->second) * 512.0;
        devices.append(d);
    }
    ::closedir(dir);
    std::erase_if(files.blocks, [&](const Files::Block &b) { return b.seen != generation; });
    return devices;
}

// pid (comm) state ppid … flags (9th) … utime stime (14th, 15th) … rss
// (24th, pages). The name may hold blanks and parentheses: it ends at the
// last ')'.
std::optional<SystemReader::Process> SystemReader::parseProcessStat(std::string_view line, double pageSize)
{
    constexpr quint64 kernelThreadFlag = 0x00200000;   // PF_KTHREAD
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == 0 || open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    const auto id = toNumber<qint64>(trimmed(line.substr(0, open)));
    std::string_view rest = line.substr(close + 1);
    std::string_view f[22];
    int count = 0;
    while (count < 22 && !(f[count] = nextField(rest)).empty())
        ++count;
    if (!id || count < 22)
        return std::nullopt;
    const auto parent = toCount(f[1]);
    const auto flags = toCount(f[6]);
    const auto user = toCount(f[11]);
    const auto system = toCount(f[12]);
    const auto rss = toCount(f[21]);
    if (!parent || !flags || !user || !system || !rss)
        return std::nullopt;
    const std::string_view name = line.substr(open + 1, close - open - 1);
    Process p;
    p.id = *id;
    p.parent = qint64(*parent);
    p.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
    p.cpuTicks = *user + *system;
    p.resident = double(*rss) * pageSize;
    p.kernelThread = (*flags & kernelThreadFlag) != 0;
    return p;
}

// One open, read and close per process: a /proc/<pid> folder belongs to one
// process only and is gone when it ends. A process that ended between the
// listing and its reading has no file left, or an empty one, and is left out.
std::optional<SystemReader::ProcessListing> SystemReader::listProcesses(const QString &root,
                                                                         const ProcessListing *previous)
{
    const QByteArray proc = QFile::encodeName(QDir(root).filePath(QStringLiteral("proc")));
    DIR *dir = ::opendir(proc.constData());
    if (!dir)
        return std::nullopt;
    const double pageSize = double(sysconf(_SC_PAGESIZE));
    auto knownKernelThread = [previous](qint64 id, quint64 inode) {
        if (!previous || inode <= 1)   // procfs reports 1 when it has no inode at hand
            return false;
        const auto &known = previous->kernelThreads;
        const auto it = std::lower_bound(known.begin(), known.end(), std::pair<qint64, quint64>{id, 0});
        return it != known.end() && it->first == id && it->second == inode;
    };
    ProcessListing listing;
    std::string buffer;
    char relative[NAME_MAX + 8];
    while (const dirent *entry = ::readdir(dir)) {
        if (!isNumberName(entry->d_name))
            continue;
        const auto id = toNumber<qint64>(entry->d_name);
        const quint64 inode = entry->d_ino;
        if (id && knownKernelThread(*id, inode)) {
            listing.kernelThreads.emplace_back(*id, inode);
            continue;
        }
        std::snprintf(relative, sizeof relative, "%s/stat", entry->d_name);
        if (const auto text = KernelFile::readOnce(relative, buffer, ::dirfd(dir))) {
            if (auto p = parseProcessStat(*text, pageSize)) {
                if (p->kernelThread)
                    listing.kernelThreads.emplace_back(p->id, inode);
                else
                    listing.processes.push_back(std::move(*p));
            }
        }
    }
    ::closedir(dir);

    const auto uptime = KernelFile::readOnce(QByteArray(proc + "/uptime").constData(), buffer);
    const auto time = uptime ? parseUptime(*uptime) : std::nullopt;
    if (!time)
        return std::nullopt;
    listing.time = *time;
    if (const auto self = KernelFile::readOnce(QByteArray(proc + "/self/stat").constData(), buffer)) {
        std::string_view text = *self;
        listing.self = toNumber<qint64>(nextField(text));
    }
    std::sort(listing.processes.begin(), listing.processes.end(),
              [](const Process &a, const Process &b) { return a.id < b.id; });
    std::sort(listing.kernelThreads.begin(), listing.kernelThreads.end());
    return listing;
}

double SystemReader::clockTicksPerSecond()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(ticks) : 100.0;
}

} // namespace tavlora
