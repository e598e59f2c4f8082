/*
 * Gathers system activity for widgets. sample turns disk and network byte counters into per-second
 * rates against the previous reading; refreshProcesses lists processes on one low-priority pool
 * thread and measures CPU against the listing before; ping runs a single ping to the probe
 * address. Each keeps its latest result in members that snapshot reads, and maps keyed by disk id
 * or interface name carry counters between samples. Busy flags turn away overlapping requests, and
 * a generation number throws out probe results that arrive after the probe was switched off.
 */
#include "integrations/ActivityService.h"

#include "integrations/TextRules.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

// nullopt becomes JSON null, so the key is always present in the record.
QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Stable sort of records by a text, in code-point order.
QJsonArray sortedByText(std::vector<std::pair<QString, QJsonObject>> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const auto &a, const auto &b) { return codePointLess(a.first, b.first); });
    QJsonArray array;
    for (auto &r : records)
        array.append(std::move(r.second));
    return array;
}

// Keeps only the newest `length` values, dropping from the front.
void appendKeepingLast(QJsonArray &history, double value, int length)
{
    history.append(value);
    while (history.size() > length)
        history.removeFirst();
}

// Text that does not parse, or parses to an infinite or NaN value, gives nullopt.
std::optional<double> finiteNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

ActivityService::ActivityService(const Clock &clock, QString probeAddress, ProcessRunner runner,
                                 SystemReader reader, AddressSource addresses, Scheduler *scheduler,
                                 QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_probeAddress(std::move(probeAddress))
    , m_runner(std::move(runner))
    , m_reader(std::move(reader))
    , m_addresses(std::move(addresses))
    , m_scheduler(scheduler)
{
    // Listings never overlap, so one thread serves them; the dashboard's
    // own work comes first.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

ActivityService::~ActivityService() = default;

void ActivityService::setLatencyEnabled(bool enabled)
{
    // Switching off clears the reading and bumps the generation so a probe still running cannot
    // restore it; the busy flag is reset so that, once switched on again, a probe can start at
    // once. Switching on changes nothing until the next ping.
    m_latencyEnabled = enabled;
    if (!enabled) {
        m_latency.reset();
        m_latencyMessage = QStringLiteral("Latency probe is off");
        m_busyPing = false;
        ++m_probeGeneration;
    }
}

QJsonObject ActivityService::snapshot() const
{
    return QJsonObject{
        {QStringLiteral("disks"), m_disks},
        {QStringLiteral("interfaces"), m_interfaces},
        {QStringLiteral("processes"), m_processes},
        {QStringLiteral("processError"), m_processError ? QJsonValue(*m_processError) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("latency"), orNull(m_latency)},
        {QStringLiteral("latencyEnabled"), m_latencyEnabled},
        {QStringLiteral("latencyMessage"), m_latencyMessage},
    };
}

void ActivityService::sample()
{
    // Both samplers share one timestamp, in seconds of the clock's uptime.
    const double now = double(m_clock.uptimeMs()) / 1000.0;
    sampleDisks(now);
    sampleNetwork(now);
}

void ActivityService::sampleDisks(double now)
{
    std::vector<std::pair<QString, QJsonObject>> records;
    QSet<QString> seen;
    for (const SystemReader::BlockDevice &d : m_reader.blockDevices().value_or(QList<SystemReader::BlockDevice>{})) {
        std::optional<double> read;
        std::optional<double> write;
        const auto previous = m_diskPrevious.constFind(d.id);
        // A rate needs an earlier reading, time that moved forward and counters that did not go
        // backwards; otherwise this sample shows null and its counters become the new baseline.
        // Example: 1,000,000 more bytes read over 2 s gives 500,000 bytes per second.
        if (previous != m_diskPrevious.constEnd() && previous->time < now && previous->first <= d.bytesRead
            && previous->second <= d.bytesWritten) {
            read = (d.bytesRead - previous->first) / (now - previous->time);
            write = (d.bytesWritten - previous->second) / (now - previous->time);
        }
        // The baseline is replaced on every sample, measured or not.
        m_diskPrevious.insert(d.id, Counters{d.bytesRead, d.bytesWritten, now});
        seen.insert(d.id);

        QPair<QJsonArray, QJsonArray> history;
        // History grows only on measured samples; an unmeasured one shows the history kept so far.
        if (read && write) {
            auto &kept = m_diskHistory[d.id];
            appendKeepingLast(kept.first, *read, historyLength);
            appendKeepingLast(kept.second, *write, historyLength);
            history = kept;
        } else {
            history = m_diskHistory.value(d.id);
        }
        // An unnamed disk gets "Disk " and its id; the name is also the sort key.
        QString name = d.name.isEmpty() ? QStringLiteral("Disk ") + d.id : d.name;
        QJsonObject record{{QStringLiteral("id"), d.id},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("read"), orNull(read)},
                           {QStringLiteral("write"), orNull(write)},
                           {QStringLiteral("readHistory"), history.first},
                           {QStringLiteral("writeHistory"), history.second}};
        records.emplace_back(std::move(name), std::move(record));
    }
    // A disk that disappears loses its counters and history.
    for (auto it = m_diskPrevious.begin(); it != m_diskPrevious.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_diskPrevious.erase(it);
    for (auto it = m_diskHistory.begin(); it != m_diskHistory.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_diskHistory.erase(it);
    m_disks = sortedByText(records);
}

QHash<QString, QString> ActivityService::addresses(const QList<SystemReader::Interface> &interfaces)
{
    // An injected address source takes precedence; otherwise m_ipv4 maps interface indexes to
    // addresses, and if it cannot be read every interface shows "No IPv4 address".
    if (m_addresses)
        return m_addresses();
    QHash<QString, QString> byName;
    const auto byIndex = m_ipv4.read();
    if (!byIndex)
        return byName;
    for (const SystemReader::Interface &i : interfaces) {
        const auto address = byIndex->constFind(i.index);
        // Interfaces with index 0 or below never get an address.
        if (i.index > 0 && address != byIndex->constEnd())
            byName.insert(i.name, *address);
    }
    return byName;
}

void ActivityService::sampleNetwork(double now)
{
    const auto list = m_reader.interfaces();
    // If the interface list cannot be read, the interfaces shown and their counters stay as they
    // were.
    if (!list)
        return;
    const QHash<QString, QString> addresses = this->addresses(*list);
    std::vector<std::pair<QString, QJsonObject>> records;
    for (const SystemReader::Interface &i : *list) {
        // Loopback and unlisted interfaces get no record and no baseline.
        if (i.loopback || !SystemReader::isListedInterface(i.name))
            continue;
        const double received = double(i.received);
        const double sent = double(i.sent);
        std::optional<double> download;
        std::optional<double> upload;
        const auto previous = m_networkPrevious.constFind(i.name);
        if (previous != m_networkPrevious.constEnd() && previous->time < now && previous->first <= received
            && previous->second <= sent) {
            download = (received - previous->first) / (now - previous->time);
            upload = (sent - previous->second) / (now - previous->time);
        }
        m_networkPrevious.insert(i.name, Counters{received, sent, now});
        records.emplace_back(i.name, QJsonObject{{QStringLiteral("id"), i.name},
                                                 {QStringLiteral("address"), addresses.value(i.name, QStringLiteral("No IPv4 address"))},
                                                 {QStringLiteral("up"), i.up},
                                                 {QStringLiteral("download"), orNull(download)},
                                                 {QStringLiteral("upload"), orNull(upload)}});
    }
    m_interfaces = sortedByText(records);
}

void ActivityService::refreshProcesses(Done done)
{
    // A refresh asked for while one runs finishes its `done` at once; the running refresh
    // publishes the result.
    if (m_busyProcesses) {
        finish(done);
        return;
    }
    m_busyProcesses = true;
    listProcesses([this, done](ProcessOutcome outcome) {
        // The first successful listing only becomes the baseline, and a second listing after
        // firstReadingDelayMs yields the CPU shares. A failed first listing is published as an
        // error straight away.
        if (outcome.listing && !m_previousProcesses) {
            // Nothing to measure against yet: take a second reading shortly.
            m_previousProcesses = outcome.listing;
            // The QPointer check drops the second listing if the service was deleted before the
            // delay ran out.
            auto second = [this, self = QPointer<ActivityService>(this), done] {
                if (self)
                    listProcesses([this, done](ProcessOutcome outcome) { publishProcesses(outcome, done); });
            };
            if (m_scheduler)
                m_scheduler->schedule(firstReadingDelayMs, std::move(second));
            else
                QTimer::singleShot(firstReadingDelayMs, this, std::move(second));
            return;
        }
        publishProcesses(outcome, done);
    });
}

void ActivityService::listProcesses(std::function<void(ProcessOutcome)> then)
{
    (void)QtConcurrent::run(&m_pool, [root = m_reader.root(), previous = m_previousProcesses, receiver = this,
                                      self = QPointer<ActivityService>(this), then = std::move(then)]() mutable {
        // Runs on the pool thread using only captured copies: the root and a shared pointer that
        // keeps the previous listing alive even if m_previousProcesses is replaced meanwhile.
        ProcessOutcome outcome;
        // A failed listing leaves outcome.listing null, which publishProcesses reports as an
        // error.
        if (auto listing = SystemReader::listProcesses(root, previous.get())) {
            outcome.records = processRecords(previous.get(), *listing, SystemReader::clockTicksPerSecond());
            outcome.listing = std::make_shared<const SystemReader::ProcessListing>(std::move(*listing));
        }
        // `receiver` outlives this task: the pool it runs in is destroyed,
        // and waited for, before the service's QObject part.
        QMetaObject::invokeMethod(
            receiver,
            [self, outcome = std::move(outcome), then = std::move(then)]() mutable {
                // The outcome reaches `then` on the service's thread through the queued call, and
                // only if the service still exists.
                if (self)
                    then(std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

void ActivityService::publishProcesses(const ProcessOutcome &outcome, Done done)
{
    // A failure keeps the last process list and baseline, adding only the error message.
    if (outcome.listing) {
        m_processes = outcome.records;
        m_processError.reset();
        m_previousProcesses = outcome.listing;
    } else {
        m_processError = ServiceProcess::failureMessage();
    }
    Q_EMIT changed();
    // The busy flag is cleared before `done` runs, so `done` may start another refresh.
    m_busyProcesses = false;
    finish(done);
}

// A process's share of one processor between two readings, as top shows it.
QJsonArray ActivityService::processRecords(const SystemReader::ProcessListing *previous,
                                           const SystemReader::ProcessListing &current, double ticksPerSecond)
{
    // Without a previous listing, or with no time between the two, every share is 0.
    const bool measured = previous && current.time > previous->time;
    const double elapsed = measured ? current.time - previous->time : 0;
    struct Row {
        double cpu;
        const SystemReader::Process *process;
    };
    std::vector<Row> rows;
    rows.reserve(current.processes.size());
    // Both listings are sorted by id, so each search starts where the last one ended and the
    // cursor only moves forward.
    auto before = measured ? previous->processes.begin() : std::vector<SystemReader::Process>::const_iterator();
    for (const SystemReader::Process &p : current.processes) {
        // Kernel threads and direct children of the process named by current.self are left out.
        if (p.kernelThread || (current.self && p.parent == *current.self))
            continue;
        double cpu = 0;
        if (measured) {
            // Both listings are ordered by process id.
            before = std::lower_bound(before, previous->processes.end(), p.id,
                                      [](const SystemReader::Process &q, qint64 id) { return q.id < id; });
            // A new id, or ticks that went down, gives 0. Example: 50 more ticks at 100 ticks per
            // second over an elapsed 1 gives 50.
            if (before != previous->processes.end() && before->id == p.id && before->cpuTicks <= p.cpuTicks)
                cpu = double(p.cpuTicks - before->cpuTicks) / ticksPerSecond / elapsed * 100.0;
        }
        rows.push_back(Row{cpu, &p});
    }
    // The sort is stable, so processes with equal shares keep their id order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.cpu > b.cpu; });
    // Filling in a copy of one finished record spares laying out its keys
    // for every process.
    const QJsonObject blank{{QStringLiteral("cpu"), 0.0},
                            {QStringLiteral("id"), qint64(0)},
                            {QStringLiteral("memory"), 0.0},
                            {QStringLiteral("name"), QString()}};
    QJsonArray records;
    for (const Row &r : rows) {
        QJsonObject record = blank;
        record[QLatin1StringView("cpu")] = r.cpu;
        record[QLatin1StringView("id")] = r.process->id;
        record[QLatin1StringView("memory")] = r.process->resident;
        record[QLatin1StringView("name")] = r.process->name;
        records.append(record);
    }
    return records;
}

void ActivityService::ping(Done done)
{
    // When the probe is off or already running, `done` finishes and no state changes.
    if (!m_latencyEnabled || m_busyPing) {
        finish(done);
        return;
    }
    // Only an address that passes isNumericAddress is handed to the ping command; any other stops
    // here with a message.
    if (!isNumericAddress(m_probeAddress)) {
        m_latency.reset();
        m_latencyMessage = QStringLiteral("Latency probe address is not a numeric IP address");
        Q_EMIT changed();
        finish(done);
        return;
    }
    m_busyPing = true;
    // Captured so finishProbe can tell whether the probe was switched off while this one ran.
    const quint64 generation = m_probeGeneration;
    // Linux's ping takes its reply wait in seconds.
    const QStringList arguments = {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
                                   QStringLiteral("-W"), QStringLiteral("1"), m_probeAddress};
    m_runner(QStringLiteral("/usr/bin/ping"), arguments, 3.0).then(this, [this, generation, done](Result<QString> result) {
        // A failed run reports no reply; output with no time in it reports "No response".
        if (!result.ok()) {
            finishProbe(std::nullopt, QStringLiteral("No reply · ICMP may be blocked"), generation, done);
            return;
        }
        const auto roundTrip = parseRoundTrip(result.value());
        finishProbe(roundTrip, roundTrip ? QStringLiteral("Round trip to ") + m_probeAddress : QStringLiteral("No response"),
                    generation, done);
    });
}

void ActivityService::finishProbe(std::optional<double> latency, const QString &message, quint64 generation, Done done)
{
    // A probe that was switched off while it ran keeps its result to itself.
    if (generation == m_probeGeneration) {
        m_latency = latency;
        m_latencyMessage = message;
        Q_EMIT changed();
        // Only a current probe clears the busy flag; a stale one leaves it, since switching off
        // already reset it.
        m_busyPing = false;
    }
    // `done` is finished whether or not the result was kept.
    finish(done);
}

std::optional<double> ActivityService::parseRoundTrip(const QString &output)
{
    // Example: a line ending "time=12.3 ms" splits into "12.3 ms", whose first word gives 12.3;
    // output without "time=" gives nullopt.
    const QStringList parts = output.split(QStringLiteral("time="));
    if (parts.size() < 2)
        return std::nullopt;
    return finiteNumber(parts[1].split(u' ', Qt::SkipEmptyParts).value(0));
}

bool ActivityService::isNumericAddress(const QString &text)
{
    // The whole text must be hex digits, dots and colons, so spaces, signs and anything after a
    // '%' are turned away before parsing.
    static const QRegularExpression allowed(QStringLiteral("\\A[0-9A-Fa-f.:]+\\z"));
    if (!allowed.match(text).hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    // Dotted quads only in their plain form ("1.2.3" and "01.2.3.4" are not).
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString() == text;
    // An IPv6 address is accepted in any form QHostAddress parses.
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace tavlora
