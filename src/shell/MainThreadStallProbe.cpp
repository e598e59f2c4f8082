/*
 * Times how long each outermost event dispatch holds the main thread, from eventBegins to the
 * matching eventEnds. Nested dispatches only raise a depth counter. When a nested loop is about to
 * wait, loopWaits records the time held so far and marks the timing as waiting with -2; the next
 * nested event then restarts the clock. Each measured duration is counted in a fixed histogram,
 * may enter a longest-first list of at most keptStalls, and from 1 ms on is also summed per
 * description. report() turns all three into JSON, and writeReport stores that JSON atomically.
 * The clock can be injected; by default it is a steady QElapsedTimer.
 */
#include "shell/MainThreadStallProbe.h"

#include "platform/PrivateFiles.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QObject>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace tavlora {

namespace {

// Truncates to whole microseconds before dividing: 1,234,567 ns becomes 1234 µs, then 1.234 ms.
double milliseconds(qint64 ns)
{
    return double(ns / 1000) / 1000.0;   // whole microseconds
}

MainThreadStallProbe::Nanoseconds steadyNanoseconds()
{
    // The timer is held by a shared_ptr because std::function needs a copyable lambda, and every
    // copy must read the same started timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->nsecsElapsed(); };
}

// A C++ type name (the scheduler names its timers after their task's code)
// as written in code; other names as they are.
QString readableName(const QString &name)
{
    // Only names that are at least three characters long and start with N, Z or a digit are tried
    // as mangled names. If demangling fails (non-zero status or null), the name is returned
    // unchanged.
    if (name.size() < 3 || !(name.front() == u'N' || name.front() == u'Z' || name.front().isDigit()))
        return name;
    const QByteArray mangled = name.toLatin1();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with std::free.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? QString::fromLatin1(demangled.get()) : name;
}

} // namespace

// An empty clock selects the steady one. m_origin is read right after it, so the warm-up and every
// stall's atNs count from construction.
MainThreadStallProbe::MainThreadStallProbe(Nanoseconds now, qint64 warmUpNs)
    : m_now(now ? std::move(now) : steadyNanoseconds())
    , m_origin(m_now())
    , m_warmUpNs(warmUpNs)
{
}

void MainThreadStallProbe::eventBegins(const QObject *receiver, const QEvent *event)
{
    // Depth rises even for unmeasured events, so eventEnds stays balanced. A nested event that
    // follows a nested loop's wait restarts the timing, but the stall keeps the outer event's
    // description.
    if (m_depth++ > 0) {
        if (m_began == -2)   // back from a nested loop's wait
            m_began = m_now();
        return;
    }
    // Stopped or still warming up: the event is counted in the depth but left unmeasured, since
    // m_began is -1.
    if (m_stopped) {
        m_began = -1;
        return;
    }
    const qint64 now = m_now();
    if (now - m_origin < m_warmUpNs) {
        m_began = -1;
        return;
    }
    m_began = now;
    // What is handled is read now: the receiver may be gone when it ends.
    m_handled.type = event ? int(event->type()) : 0;
    m_handled.receiverClass = receiver ? receiver->metaObject()->className() : nullptr;
    const QObject *parent = receiver ? receiver->parent() : nullptr;
    m_handled.parentClass = parent ? parent->metaObject()->className() : nullptr;
    m_handled.receiverName = receiver ? receiver->objectName() : QString();
}

void MainThreadStallProbe::eventEnds()
{
    // A stray end with no open event is ignored, so the depth never goes negative.
    if (m_depth == 0)
        return;
    // Inner ends do nothing. An outermost end records nothing while m_began is -1 (unmeasured) or
    // -2 (waited with no nested event since).
    if (--m_depth > 0 || m_began < 0)
        return;
    const qint64 now = m_now();
    record(now - m_began, m_began);
    m_began = -1;
}

void MainThreadStallProbe::loopWaits()
{
    // The outer event held the loop up to here; the wait itself is idle.
    if (m_depth == 0 || m_began < 0)
        return;
    // The time before the wait becomes a stall of its own, attributed to the outer event; -2 then
    // marks the idle wait.
    record(m_now() - m_began, m_began);
    m_began = -2;
}

void MainThreadStallProbe::watch(QAbstractEventDispatcher *dispatcher)
{
    // The connection uses the dispatcher as its context, and the lambda captures this, so the
    // probe must outlive the dispatcher.
    if (dispatcher)
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { loopWaits(); });
}

void MainThreadStallProbe::stop()
{
    m_stopped = true;
    // An event still open at stop is recorded up to now; later events are not measured.
    if (m_depth > 0 && m_began >= 0)
        record(m_now() - m_began, m_began);
    m_began = -1;
}

void MainThreadStallProbe::record(qint64 durationNs, qint64 beganNs)
{
    ++m_events;
    const qint64 us = durationNs / 1000;
    // Finds the first bound above the duration, so each bucket holds durations strictly below its
    // bound. 99 µs goes to bucket 0, 100 µs to bucket 1 (bound 250), and 200,000 µs runs past
    // every bound into the open last bucket.
    const auto bound = std::lower_bound(std::begin(bucketBoundsUs), std::end(bucketBoundsUs), us + 1);
    ++m_buckets[bound - std::begin(bucketBoundsUs)];

    // A duration equal to the shortest kept one does not displace it.
    const bool kept = m_longest.size() < keptStalls || durationNs > m_longest.last().durationNs;
    // Returns before describe(), so most short events cost only the bucket count.
    if (!kept && durationNs < noteworthyNs)
        return;
    const QString what = describe();
    if (durationNs >= noteworthyNs) {
        Summary &summary = m_noteworthy[what];
        ++summary.count;
        summary.totalNs += durationNs;
        summary.longestNs = std::max(summary.longestNs, durationNs);
    }
    if (!kept)
        return;
    const Stall stall{durationNs, beganNs - m_origin, what};
    // The comparator orders longest first, and upper_bound places a new stall after equal ones, so
    // earlier stalls stay ahead on ties.
    const auto at = std::upper_bound(m_longest.begin(), m_longest.end(), stall,
                                     [](const Stall &a, const Stall &b) { return a.durationNs > b.durationNs; });
    m_longest.insert(at, stall);
    if (m_longest.size() > keptStalls)
        m_longest.removeLast();
}

QString MainThreadStallProbe::describe() const
{
    // Types without a registered key, such as custom event types, read as "Event <number>".
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(m_handled.type);
    QString text = type ? QString::fromLatin1(type) : QStringLiteral("Event %1").arg(m_handled.type);
    if (m_handled.receiverClass)
        text += QStringLiteral(" to ") + QString::fromLatin1(m_handled.receiverClass);
    if (!m_handled.receiverName.isEmpty())
        text += QStringLiteral(" \"") + readableName(m_handled.receiverName) + u'"';
    if (m_handled.parentClass)
        text += QStringLiteral(" in ") + QString::fromLatin1(m_handled.parentClass);
    return text;
}

QJsonObject MainThreadStallProbe::report() const
{
    QJsonArray distribution;
    qint64 over = 0;
    for (int i = 0; i < bucketCount; ++i) {
        QJsonObject bucket{{QStringLiteral("events"), m_buckets[i]}};
        bucket.insert(QStringLiteral("upToMs"),
                      i < bucketCount - 1 ? QJsonValue(double(bucketBoundsUs[i]) / 1000.0) : QJsonValue());
        distribution.append(bucket);
        // Counts buckets whose lower edge is at least 1000 µs, which is index 4 onward (1000–1999
        // µs and up). This matches the noteworthy threshold.
        if (i > 0 && bucketBoundsUs[i - 1] >= noteworthyNs / 1000)
            over += m_buckets[i];
    }
    QJsonArray longest;
    for (const Stall &stall : m_longest) {
        // atSeconds is truncated to whole milliseconds: 1,234,567,890 ns gives 1.234 s.
        longest.append(QJsonObject{{QStringLiteral("ms"), milliseconds(stall.durationNs)},
                                   {QStringLiteral("atSeconds"), double(stall.atNs / 1'000'000) / 1000.0},
                                   {QStringLiteral("what"), stall.what}});
    }
    QList<QPair<QString, Summary>> kinds;
    for (auto it = m_noteworthy.cbegin(); it != m_noteworthy.cend(); ++it)
        kinds.append({it.key(), it.value()});
    // Orders by longest stall first, with ties broken by description so the output order is
    // stable.
    std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) {
        return a.second.longestNs != b.second.longestNs ? a.second.longestNs > b.second.longestNs : a.first < b.first;
    });
    QJsonArray byKind;
    for (const auto &[what, summary] : kinds) {
        byKind.append(QJsonObject{{QStringLiteral("what"), what},
                                  {QStringLiteral("count"), summary.count},
                                  {QStringLiteral("longestMs"), milliseconds(summary.longestNs)},
                                  {QStringLiteral("totalMs"), milliseconds(summary.totalNs)}});
    }
    return QJsonObject{{QStringLiteral("events"), m_events},
                       {QStringLiteral("longestMs"), milliseconds(longestNs())},
                       {QStringLiteral("over1ms"), over},
                       {QStringLiteral("distribution"), distribution},
                       {QStringLiteral("longest"), longest},
                       {QStringLiteral("over1msByEvent"), byKind}};
}

bool MainThreadStallProbe::writeReport(const QString &path) const
{
    // The owner may read and write; group and others may read.
    const QFileDevice::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    return writeFileAtomically(path, QJsonDocument(report()).toJson(), readable).ok();
}

QString MainThreadStallProbe::reportFileFromEnvironment()
{
    return qEnvironmentVariable("TAVLORA_STALL_REPORT");
}

qint64 MainThreadStallProbe::warmUpFromEnvironment()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("TAVLORA_STALL_WARMUP_SECONDS").toDouble(&ok);
    // Fractions are allowed ("2.5" gives 2.5e9 ns). Zero, negative or unparsable values mean no
    // warm-up.
    return ok && seconds > 0 ? qint64(seconds * 1e9) : 0;
}

} // namespace tavlora
