#pragma once

#include "app/Models.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// Linux's counters under /proc, /sys and /dev, read below a root folder so
// that tests can feed fixture trees. Every reading returns none (or skips an
// entry) when a file is missing or does not parse.
class SystemReader {
public:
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
        quint64 received = 0;
        quint64 sent = 0;
        bool up = false;
        bool loopback = false;
        bool physical = false;   // backed by a device: Ethernet, Wi-Fi, WWAN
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

    struct BlockDevice {
        QString id;            // the device number in decimal
        QString name;          // kernel name, e.g. sda, nvme0n1
        double bytesRead = 0;
        double bytesWritten = 0;
    };

    explicit SystemReader(QString root = QStringLiteral("/"));

    const QString &root() const { return m_root; }

    std::optional<CPUReading> cpu() const;
    std::optional<Memory> memory() const;
    std::optional<double> swapUsed() const;
    std::optional<double> physicalMemory() const;
    std::optional<double> uptime() const;
    Gpu gpu() const;
    QList<Mount> mounts() const;
    std::optional<QList<Interface>> interfaces() const;
    std::optional<QList<BlockDevice>> blockDevices() const;
    // Every process; none when /proc cannot be listed.
    std::optional<QList<Process>> processes() const;
    // The process id /proc/self stands for.
    std::optional<qint64> selfProcessId() const;
    static double clockTicksPerSecond();

    // A reported GPU busy percentage, accepted only as a finite 0…100.
    static std::optional<double> gpuUtilization(const QString &text);
    // Ethernet, Wi-Fi, WWAN and tunnel interfaces by their kernel names.
    static bool isListedInterface(const QString &name);
    // One /proc/<pid>/stat line; none when it does not parse.
    static std::optional<Process> parseProcessStat(const QByteArray &line, double pageSize);

private:
    QString path(const QString &relative) const;
    QByteArray read(const QString &relative) const;

    QString m_root;
};

} // namespace tavlora
