#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <iterator>

class QAbstractEventDispatcher;
class QEvent;
class QObject;

namespace tavlora {

// Measures how long the main thread's event loop is held by each event it
// dispatches (a stall: nothing else, input included, is handled meanwhile),
// keeps the longest with what was handled, and reports them with the
// distribution of all events. Only built when asked for, so it costs nothing
// otherwise. Main thread only.
class MainThreadStallProbe {
public:
    // Monotonic time in nanoseconds.
    using Nanoseconds = std::function<qint64()>;

    struct Stall {
        qint64 durationNs = 0;
        qint64 atNs = 0;   // when it began, from the start of measuring
        QString what;
    };

    static constexpr int keptStalls = 20;
    static constexpr qint64 noteworthyNs = 1'000'000;   // stalls from 1 ms on are summed per kind of event
    // Upper bounds of the distribution's buckets; the last bucket is open.
    static constexpr qint64 bucketBoundsUs[] = {100, 250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000};
    static constexpr int bucketCount = int(std::size(bucketBoundsUs)) + 1;

    // `warmUpNs`: events that begin earlier than that after construction are
    // not measured (start-up is not what a running dashboard does).
    explicit MainThreadStallProbe(Nanoseconds now = {}, qint64 warmUpNs = 0);

    // The application calls these around every event it dispatches on the
    // main thread; nested dispatches belong to the outermost event.
    void eventBegins(const QObject *receiver, const QEvent *event);
    void eventEnds();
    // The event loop is about to wait: inside an event that means a nested
    // loop, whose waiting is no stall.
    void loopWaits();
    // Calls loopWaits() whenever `dispatcher` is about to block.
    void watch(QAbstractEventDispatcher *dispatcher);
    // Stops measuring (quitting is no stall either).
    void stop();

    qint64 measuredEvents() const { return m_events; }
    qint64 longestNs() const { return m_longest.isEmpty() ? 0 : m_longest.first().durationNs; }
    QList<Stall> longest() const { return m_longest; }
    QJsonObject report() const;
    // Writes report() as JSON; false when the file cannot be written.
    bool writeReport(const QString &path) const;

    // The report file named by TAVLORA_STALL_REPORT; empty when the probe is off.
    static QString reportFileFromEnvironment();
    // TAVLORA_STALL_WARMUP_SECONDS in nanoseconds (0 when unset or not a number).
    static qint64 warmUpFromEnvironment();

private:
    struct Summary {
        qint64 count = 0;
        qint64 totalNs = 0;
        qint64 longestNs = 0;
    };
    struct Handled {
        int type = 0;
        const char *receiverClass = nullptr;
        const char *parentClass = nullptr;
        QString receiverName;
    };

    void record(qint64 durationNs, qint64 beganNs);
    QString describe() const;

    Nanoseconds m_now;
    qint64 m_origin = 0;
    qint64 m_warmUpNs = 0;
    bool m_stopped = false;
    int m_depth = 0;
    qint64 m_began = -1;   // start of the outermost event; -1 while not measured
    Handled m_handled;
    qint64 m_events = 0;
    qint64 m_buckets[bucketCount] = {};
    QList<Stall> m_longest;   // longest first
    QHash<QString, Summary> m_noteworthy;
};

} // namespace tavlora
