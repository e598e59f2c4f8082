#pragma once

#include "model/Models.h"
#include "platform/Clock.h"
#include "platform/linux/SystemReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavlora {

// One mounted local volume.
struct DiskSnapshot {
    QString id;                    // the volume's UUID, else its mount point
    QString name;                  // its label, else the last path component
    std::optional<double> total;   // bytes; absent together with free
    std::optional<double> free;
    bool startup = false;          // the root file system

    QJsonObject toJson() const;    // absent capacities as null
    bool operator==(const DiskSnapshot &) const = default;
};

// One machine-metrics sample. An optional member is absent, never 0, when
// its reading is not available.
struct MachineSnapshot {
    QList<DiskSnapshot> disks;
    std::optional<double> diskTotal;
    std::optional<double> diskFree;
    std::optional<QString> diskName;
    std::optional<double> gpu;
    std::optional<QString> gpuName;
    std::optional<double> memoryWired;
    std::optional<double> memoryActive;
    std::optional<double> memoryCompressed;
    std::optional<double> swapUsed;
    std::optional<double> cpu;
    std::optional<double> memoryUsed;
    double memoryTotal = 0;
    std::optional<double> download;
    std::optional<double> upload;
    double uptime = 0;

    // The sample published before the first reading: physical memory and
    // uptime of this machine, everything else absent.
    static MachineSnapshot initial();

    QJsonObject toJson() const;    // every field by name, absent ones as null
    bool operator==(const MachineSnapshot &) const = default;
};

struct VolumeCapacity {
    double total = 0;
    double available = 0;
};

// Takes one machine-metrics sample per call; remembers the previous
// counters for rates and re-reads the volumes at most every 10 seconds.
class MetricsSampler {
public:
    // Capacity of the file system mounted at a path; none when unreadable.
    using VolumeStats = std::function<std::optional<VolumeCapacity>(const QString &mountPoint)>;

    static constexpr double volumeInterval = 10.0;

    explicit MetricsSampler(const Clock &clock, SystemReader reader = SystemReader(), VolumeStats volumeStats = {});

    MachineSnapshot sample();

    // statvfs of the mount point below the reader's root.
    static std::optional<VolumeCapacity> fileSystemCapacity(const QString &path);

private:
    QList<DiskSnapshot> readDisks() const;

    struct StartupDisk {
        std::optional<double> total;
        std::optional<double> free;
        std::optional<QString> name;
    };
    struct NetworkReading {
        quint64 rx = 0;
        quint64 tx = 0;
        double time = 0;
    };

    const Clock &m_clock;
    SystemReader m_reader;
    VolumeStats m_volumeStats;
    StartupDisk m_previousDisk;
    QList<DiskSnapshot> m_disks;
    std::optional<double> m_lastDiskSample;
    std::optional<CPUReading> m_previousCPU;
    std::optional<NetworkReading> m_previousNetwork;
};

} // namespace tavlora
