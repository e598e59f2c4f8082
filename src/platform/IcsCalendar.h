#pragma once

#include "platform/EarliestEvents.h"
#include "platform/OrganizerStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <atomic>
#include <memory>
#include <optional>

namespace tavlora {

// How much recurrence work one refresh may do over all files: a rule may
// ask for an occurrence every second for centuries, and a refresh must
// still end in a moment. Each step of a recurrence (and each extra or
// excluded date) spends one; a refresh that runs out lists what it has,
// single events included.
struct ExpansionBudget {
    qint64 steps = 500'000;
    // Set when the answer is no longer wanted (the store is going away).
    const std::atomic_bool *cancelled = nullptr;

    bool stopped() const { return cancelled && cancelled->load(); }
    bool spent() const { return steps <= 0 || stopped(); }
};

// What one iCalendar file holds, read with libical. A file that libical
// cannot read as calendars, or whose events or to-dos carry values it could
// not parse, is malformed: it gives nothing and is never written.
//
// Files are read one event or to-do at a time, so a large file never sits
// in memory as one libical tree, and events that ended before a given
// moment without recurring are dropped as they are read.
class IcsCalendar {
public:
    // An event or to-do larger than this is left out (an embedded
    // attachment, or a description nobody reads on a dashboard).
    static constexpr qsizetype maxItemBytes = 4 * 1024 * 1024;
    // Past this, a series is cut short: more than the widgets ever show.
    static constexpr int maxOccurrencesPerSeries = 100;
    // Steps one series may spend before it reaches the window.
    static constexpr qint64 maxStepsPerSeries = 50'000;
    // Past this, a query keeps its earliest occurrences over all series.
    static constexpr qsizetype maxOccurrences = 1000;

    // Reads `bytes`; none when the file is malformed or `cancelled` was set.
    // `local` is the zone of floating times and dates. Events that do not
    // recur and ended before `cutoff` are left out (none: all are kept).
    static std::optional<IcsCalendar> parse(const QByteArray &bytes, QTimeZone local, const QDateTime &cutoff = {},
                                            const std::atomic_bool *cancelled = nullptr);

    IcsCalendar(IcsCalendar &&) noexcept;
    IcsCalendar &operator=(IcsCalendar &&) noexcept;
    ~IcsCalendar();

    // The calendar's own name (X-WR-CALNAME), empty when it has none.
    QString name() const;
    // Events or to-dos left out for their size.
    int oversizedItems() const;
    // Occurrences that overlap [start, end) and end at or after `from`,
    // recurrences expanded in the event's own time zone, exceptions and
    // moved occurrences applied; cancelled ones left out. In file order,
    // each series in time order; the earliest maxOccurrences of them.
    // Stops when `budget` is spent.
    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end, const QString &calendar,
                                ExpansionBudget &budget, const QDateTime &from = {}) const;
    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end, const QString &calendar) const;
    // The same occurrences added to `found`, which several calendars may
    // share: each series stops expanding where `found` can keep no more.
    void addEvents(EarliestEvents &found, const QDateTime &start, const QDateTime &end, const QString &calendar,
                   ExpansionBudget &budget, const QDateTime &from = {}) const;
    // To-dos that are neither completed nor cancelled, in file order.
    QList<Reminder> openReminders(const QString &list) const;
    // Whether a to-do has this identifier, completed or not.
    bool hasTodo(const QString &identifier) const;

    // The file's bytes with that to-do marked completed at `when`: STATUS
    // becomes COMPLETED, COMPLETED, DTSTAMP and LAST-MODIFIED become `when`,
    // PERCENT-COMPLETE 100 and SEQUENCE one more (each replaced where it
    // stands, else added); every other line stays byte for byte. None when
    // the file is malformed or holds no such to-do.
    static std::optional<QByteArray> completeTodo(const QByteArray &bytes, const QString &identifier,
                                                  const QDateTime &when);

private:
    struct Data;
    explicit IcsCalendar(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d;
};

} // namespace tavlora
