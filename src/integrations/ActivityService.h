#pragma once

#include "integrations/ServiceCallbacks.h"
#include "integrations/ServiceProcess.h"
#include "platform/Clock.h"
#include "platform/linux/Ipv4AddressTable.h"
#include "platform/linux/SystemReader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace tavlora {

// The data behind "activity": disk throughput per block device, network
// interfaces with address and rates, the process list and a latency probe.
class ActivityService : public QObject {
    Q_OBJECT
public:
    // Interface name → its IPv4 address in numeric form; by default the
    // kernel's address table.
    using AddressSource = std::function<QHash<QString, QString>()>;

    static constexpr int historyLength = 90;

    ActivityService(const Clock &clock, QString probeAddress, ProcessRunner runner = &ServiceProcess::run,
                    SystemReader reader = SystemReader(), AddressSource addresses = {},
                    Scheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~ActivityService() override;

    const QJsonArray &disks() const { return m_disks; }
    const QJsonArray &interfaces() const { return m_interfaces; }
    const QJsonArray &processes() const { return m_processes; }
    const std::optional<QString> &processError() const { return m_processError; }
    std::optional<double> latency() const { return m_latency; }
    const QString &latencyMessage() const { return m_latencyMessage; }
    bool latencyEnabled() const { return m_latencyEnabled; }
    bool isListingProcesses() const { return m_busyProcesses; }

    // Turning the probe off forgets the last measurement, and a probe still
    // under way stores nothing when it ends.
    void setLatencyEnabled(bool enabled);

    // The seven keys widgets read; absent values as explicit nulls.
    QJsonObject snapshot() const;

    // One disk sample and one network sample; cheap, on the main thread.
    void sample();
    // One process listing, read off the main thread; a listing asked for
    // while one runs is dropped. Processor use is measured between two
    // listings; the first one takes a second reading after
    // `firstReadingDelayMs`.
    void refreshProcesses(Done done = {});
    // One latency probe while the switch is on and no probe runs.
    void ping(Done done = {});

    static constexpr int firstReadingDelayMs = 250;
    static std::optional<double> parseRoundTrip(const QString &output);
    // Only a numeric IP address may reach the probe's command line.
    static bool isNumericAddress(const QString &text);

    using ProcessListing = std::shared_ptr<const SystemReader::ProcessListing>;
    // The process records of `current`, busiest first, with processor use
    // measured from `previous` (0 without one). Kernel threads and the
    // programs this application started are left out.
    static QJsonArray processRecords(const SystemReader::ProcessListing *previous,
                                     const SystemReader::ProcessListing &current, double ticksPerSecond);

Q_SIGNALS:
    void changed();

private:
    struct Counters {
        double first = 0;
        double second = 0;
        double time = 0;
    };

    struct ProcessOutcome {
        ProcessListing listing;   // none when /proc could not be read
        QJsonArray records;
    };

    void sampleDisks(double now);
    void sampleNetwork(double now);
    QHash<QString, QString> addresses(const QList<SystemReader::Interface> &interfaces);
    // Lists the processes on the worker thread and hands the outcome back.
    void listProcesses(std::function<void(ProcessOutcome)> then);
    void publishProcesses(const ProcessOutcome &outcome, Done done);
    void finishProbe(std::optional<double> latency, const QString &message, quint64 generation, Done done);

    const Clock &m_clock;
    QString m_probeAddress;
    ProcessRunner m_runner;
    SystemReader m_reader;
    AddressSource m_addresses;
    Scheduler *m_scheduler;   // none: Qt's timers

    QJsonArray m_disks;
    QJsonArray m_interfaces;
    QJsonArray m_processes;
    std::optional<QString> m_processError;
    std::optional<double> m_latency;
    QString m_latencyMessage = QStringLiteral("Latency probe is off");
    bool m_latencyEnabled = false;
    QHash<QString, Counters> m_diskPrevious;
    QHash<QString, QPair<QJsonArray, QJsonArray>> m_diskHistory;
    QHash<QString, Counters> m_networkPrevious;
    ProcessListing m_previousProcesses;
    Ipv4AddressTable m_ipv4;
    bool m_busyProcesses = false;
    bool m_busyPing = false;
    quint64 m_probeGeneration = 0;
    // Last, so that it is destroyed, and its listing waited for, first.
    QThreadPool m_pool;
};

} // namespace tavlora
