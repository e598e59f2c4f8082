#pragma once

#include "platform/CPUReading.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlora {

// Linux's counters under /proc, /sys and /dev, read below a root folder so
// that tests can feed fixture trees. Every reading returns none (or skips an
// entry) when a file is missing or does not parse.
//
// Sampled once a second, so the files read on every sample stay open and
// their text is parsed in place; a reader belongs to one thread. Only the
// static process listing may run on another thread.
class SystemReader {
public:
    // The /proc/meminfo counters the readings need, in bytes.
    struct MemoryInfo {
        std::optional<double> total;
        std::optional<double> available;
        std::optional<double> unreclaimable;   // SUnreclaim
        std::optional<double> kernelStack;
        std::optional<double> pageTables;
        std::optional<double> zswap;
        std::optional<double> swapTotal;
        std::optional<double> swapFree;
    };

    // Splits what the kernel counts as used (MemTotal − MemAvailable, the
    // "used" of `free`) into three parts that add up to it.
    struct Memory {
        double active = 0;
        double wired = 0;
        double compressed = 0;
    };

    struct Gpu {
        std::optional<double> usage;
        std::optional<QString> name;
    };

    struct Mount {
        QString mountPoint;
        QString source;        // device path as mounted, e.g. /dev/sda1
        QString fileSystem;    // ext4, btrfs, tmpfs, …
        QString uuid;          // empty when the device has none
        QString label;         // empty when the device has none
    };

    struct Interface {
        QString name;
        int index = 0;           // the kernel's interface index; 0 when unknown
        quint64 received = 0;
        quint64 sent = 0;
        bool up = false;
        bool loopback = false;
        bool physical = false;   // backed by a device: Ethernet, Wi-Fi, WWAN
    };

    // One row of /proc/net/dev; the name points into the text parsed.
    struct InterfaceCounters {
        std::string_view name;
        quint64 received = 0;
        quint64 sent = 0;
    };

    // One process from /proc/<pid>/stat.
    struct Process {
        qint64 id = 0;
        qint64 parent = 0;
        QString name;
        quint64 cpuTicks = 0;      // user + system time, clock ticks
        double resident = 0;       // bytes
        bool kernelThread = false;
    };

    // Every user-space process at one moment, ordered by process id.
    struct ProcessListing {
        std::vector<Process> processes;
        double time = 0;               // system uptime, seconds
        std::optional<qint64> self;    // the process /proc/self stands for
        // The kernel threads by process id (ascending) with the inode of
        // their /proc folder, which a new process of the same id does not
        // share.
        std::vector<std::pair<qint64, quint64>> kernelThreads;
    };

    struct BlockDevice {
        QString id;            // the device number in decimal
        QString name;          // kernel name, e.g. sda, nvme0n1
        double bytesRead = 0;
        double bytesWritten = 0;
    };

    explicit SystemReader(QString root = QStringLiteral("/"));
    ~SystemReader();
    SystemReader(SystemReader &&) noexcept;
    SystemReader &operator=(SystemReader &&) noexcept;

    const QString &root() const { return m_root; }

    std::optional<CPUReading> cpu();
    std::optional<MemoryInfo> memoryInfo();
    std::optional<Memory> memory();
    std::optional<double> uptime();
    Gpu gpu();
    QList<Mount> mounts() const;
    std::optional<QList<Interface>> interfaces();
    std::optional<QList<BlockDevice>> blockDevices();

    // Every process below `root`; none when its /proc cannot be listed or
    // its uptime read. A kernel thread stays one for its whole life, so the
    // kernel threads of `previous` are not read again. Keeps nothing, so it
    // may run on any thread.
    static std::optional<ProcessListing> listProcesses(const QString &root,
                                                       const ProcessListing *previous = nullptr);
    static double clockTicksPerSecond();

    // Parsers of the kernel's texts; none (or no row) for what does not parse.
    static std::optional<CPUReading> parseCpu(std::string_view procStat);
    static MemoryInfo parseMemoryInfo(std::string_view procMeminfo);
    static std::optional<Memory> usedMemory(const MemoryInfo &info);
    static std::optional<double> usedSwap(const MemoryInfo &info);
    static std::vector<InterfaceCounters> parseInterfaceCounters(std::string_view procNetDev);
    // 512-byte sectors read and written, from /sys/block/<name>/stat.
    static std::optional<std::pair<quint64, quint64>> parseBlockStat(std::string_view text);
    static std::optional<double> parseUptime(std::string_view procUptime);
    // A reported GPU busy percentage, accepted only as a finite 0…100.
    static std::optional<double> gpuUtilization(std::string_view text);
    // Ethernet, Wi-Fi, WWAN and tunnel interfaces by their kernel names.
    static bool isListedInterface(const QString &name);
    // One /proc/<pid>/stat line; none when it does not parse.
    static std::optional<Process> parseProcessStat(std::string_view line, double pageSize);

private:
    struct Files;

    QString path(const QString &relative) const;

    QString m_root;
    std::unique_ptr<Files> m_files;
};

} // namespace tavlora
