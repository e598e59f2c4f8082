#include "integrations/ActivityService.h"

#include "integrations/TextRules.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonArray toJsonArray(const QList<double> &values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Stable sort of records by one text member, in code-point order; a missing
// member counts as the empty text.
void sortByText(QList<QJsonObject> &records, const QString &key)
{
    std::stable_sort(records.begin(), records.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        return codePointLess(a.value(key).toString(), b.value(key).toString());
    });
}

QJsonArray toArray(const QList<QJsonObject> &records)
{
    QJsonArray array;
    for (const QJsonObject &r : records)
        array.append(r);
    return array;
}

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
                                 SystemReader reader, AddressSource addresses, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_probeAddress(std::move(probeAddress))
    , m_runner(std::move(runner))
    , m_reader(std::move(reader))
    , m_addresses(addresses ? std::move(addresses) : AddressSource(&ActivityService::systemAddresses))
{
}

void ActivityService::setLatencyEnabled(bool enabled)
{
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
    const double now = double(m_clock.uptimeMs()) / 1000.0;
    sampleDisks(now);
    sampleNetwork(now);
}

void ActivityService::sampleDisks(double now)
{
    QList<QJsonObject> records;
    QSet<QString> seen;
    for (const SystemReader::BlockDevice &d : m_reader.blockDevices().value_or(QList<SystemReader::BlockDevice>{})) {
        std::optional<double> read;
        std::optional<double> write;
        const auto previous = m_diskPrevious.constFind(d.id);
        if (previous != m_diskPrevious.constEnd() && previous->time < now && previous->first <= d.bytesRead
            && previous->second <= d.bytesWritten) {
            read = (d.bytesRead - previous->first) / (now - previous->time);
            write = (d.bytesWritten - previous->second) / (now - previous->time);
        }
        m_diskPrevious.insert(d.id, Counters{d.bytesRead, d.bytesWritten, now});
        seen.insert(d.id);

        auto history = m_diskHistory.value(d.id);
        if (read && write) {
            history.first.append(*read);
            history.second.append(*write);
            while (history.first.size() > historyLength)
                history.first.removeFirst();
            while (history.second.size() > historyLength)
                history.second.removeFirst();
            m_diskHistory.insert(d.id, history);
        }
        records.append(QJsonObject{{QStringLiteral("id"), d.id},
                                   {QStringLiteral("name"), d.name.isEmpty() ? QStringLiteral("Disk ") + d.id : d.name},
                                   {QStringLiteral("read"), orNull(read)},
                                   {QStringLiteral("write"), orNull(write)},
                                   {QStringLiteral("readHistory"), toJsonArray(history.first)},
                                   {QStringLiteral("writeHistory"), toJsonArray(history.second)}});
    }
    // A disk that disappears loses its counters and history.
    for (auto it = m_diskPrevious.begin(); it != m_diskPrevious.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_diskPrevious.erase(it);
    for (auto it = m_diskHistory.begin(); it != m_diskHistory.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_diskHistory.erase(it);
    sortByText(records, QStringLiteral("name"));
    m_disks = toArray(records);
}

void ActivityService::sampleNetwork(double now)
{
    const auto list = m_reader.interfaces();
    if (!list)
        return;
    const QHash<QString, QString> addresses = m_addresses();
    QList<QJsonObject> records;
    for (const SystemReader::Interface &i : *list) {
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
        records.append(QJsonObject{{QStringLiteral("id"), i.name},
                                   {QStringLiteral("address"), addresses.value(i.name, QStringLiteral("No IPv4 address"))},
                                   {QStringLiteral("up"), i.up},
                                   {QStringLiteral("download"), orNull(download)},
                                   {QStringLiteral("upload"), orNull(upload)}});
    }
    sortByText(records, QStringLiteral("id"));
    m_interfaces = toArray(records);
}

void ActivityService::refreshProcesses(Done done)
{
    if (m_busyProcesses) {
        finish(done);
        return;
    }
    m_busyProcesses = true;
    auto complete = [this, done](const std::optional<ProcessReading> &reading) {
        publishProcesses(reading);
        Q_EMIT changed();
        m_busyProcesses = false;
        finish(done);
    };
    const auto reading = readProcesses();
    if (reading && !m_previousProcesses) {
        // Nothing to measure against yet: take a second reading shortly.
        m_previousProcesses = reading;
        QTimer::singleShot(firstReadingDelayMs, this, [this, complete] { complete(readProcesses()); });
        return;
    }
    complete(reading);
}

std::optional<ActivityService::ProcessReading> ActivityService::readProcesses() const
{
    auto list = m_reader.processes();
    const auto time = m_reader.uptime();
    if (!list || !time)
        return std::nullopt;
    return ProcessReading{std::move(*list), *time};
}

// A process's share of one processor between two readings, as top shows it.
// Kernel threads and the processes this application started are left out.
void ActivityService::publishProcesses(const std::optional<ProcessReading> &reading)
{
    if (!reading) {
        m_processError = ServiceProcess::failureMessage();
        return;
    }
    QHash<qint64, quint64> previousTicks;
    std::optional<double> elapsed;
    if (m_previousProcesses && reading->time > m_previousProcesses->time) {
        elapsed = reading->time - m_previousProcesses->time;
        for (const SystemReader::Process &p : m_previousProcesses->processes)
            previousTicks.insert(p.id, p.cpuTicks);
    }
    const std::optional<qint64> self = m_reader.selfProcessId();
    const double ticksPerSecond = SystemReader::clockTicksPerSecond();
    QList<QJsonObject> records;
    for (const SystemReader::Process &p : reading->processes) {
        if (p.kernelThread || (self && p.parent == *self))
            continue;
        double cpu = 0;
        const auto previous = previousTicks.constFind(p.id);
        if (elapsed && previous != previousTicks.constEnd() && *previous <= p.cpuTicks)
            cpu = double(p.cpuTicks - *previous) / ticksPerSecond / *elapsed * 100.0;
        records.append(QJsonObject{{QStringLiteral("id"), p.id},
                                   {QStringLiteral("cpu"), cpu},
                                   {QStringLiteral("memory"), p.resident},
                                   {QStringLiteral("name"), p.name}});
    }
    std::stable_sort(records.begin(), records.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("cpu")).toDouble(0) > b.value(QStringLiteral("cpu")).toDouble(0);
    });
    m_processes = toArray(records);
    m_processError.reset();
    m_previousProcesses = reading;
}

void ActivityService::ping(Done done)
{
    if (!m_latencyEnabled || m_busyPing) {
        finish(done);
        return;
    }
    if (!isNumericAddress(m_probeAddress)) {
        m_latency.reset();
        m_latencyMessage = QStringLiteral("Latency probe address is not a numeric IP address");
        Q_EMIT changed();
        finish(done);
        return;
    }
    m_busyPing = true;
    const quint64 generation = m_probeGeneration;
    // Linux's ping takes its reply wait in seconds.
    const QStringList arguments = {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
                                   QStringLiteral("-W"), QStringLiteral("1"), m_probeAddress};
    m_runner(QStringLiteral("/usr/bin/ping"), arguments, 3.0).then(this, [this, generation, done](Result<QString> result) {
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
        m_busyPing = false;
    }
    finish(done);
}

std::optional<double> ActivityService::parseRoundTrip(const QString &output)
{
    const QStringList parts = output.split(QStringLiteral("time="));
    if (parts.size() < 2)
        return std::nullopt;
    return finiteNumber(parts[1].split(u' ', Qt::SkipEmptyParts).value(0));
}

bool ActivityService::isNumericAddress(const QString &text)
{
    static const QRegularExpression allowed(QStringLiteral("\\A[0-9A-Fa-f.:]+\\z"));
    if (!allowed.match(text).hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    // Dotted quads only in their plain form ("1.2.3" and "01.2.3.4" are not).
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString() == text;
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

QHash<QString, QString> ActivityService::systemAddresses()
{
    QHash<QString, QString> addresses;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : i.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses.insert(i.name(), entry.ip().toString());
        }
    }
    return addresses;
}

} // namespace tavlora
