#pragma once

#include "platform/OrganizerStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace tavlora {

// What one iCalendar file holds, read with libical. A file that libical
// cannot read as calendars, or whose events or to-dos carry values it could
// not parse, is malformed: it gives nothing and is never written.
class IcsCalendar {
public:
    // Reads `bytes`; none when the file is malformed. `local` is the zone of
    // floating times and dates.
    static std::optional<IcsCalendar> parse(const QByteArray &bytes, QTimeZone local);

    IcsCalendar(IcsCalendar &&) noexcept;
    IcsCalendar &operator=(IcsCalendar &&) noexcept;
    ~IcsCalendar();

    // The calendar's own name (X-WR-CALNAME), empty when it has none.
    QString name() const;
    // Occurrences that overlap [start, end), recurrences expanded in the
    // event's own time zone, exceptions and moved occurrences applied;
    // cancelled ones left out. In file order, each series in time order.
    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end, const QString &calendar) const;
    // To-dos that are neither completed nor cancelled, in file order.
    QList<Reminder> openReminders(const QString &list) const;
    // Whether a to-do has this identifier, completed or not.
    bool hasTodo(const QString &identifier) const;

    // The file's bytes with that to-do marked completed at `when`: only its
    // STATUS and COMPLETED lines change (or are added); every other line
    // stays byte for byte. None when the file is malformed or holds no
    // such to-do.
    static std::optional<QByteArray> completeTodo(const QByteArray &bytes, const QString &identifier,
                                                  const QDateTime &when);

private:
    struct Data;
    explicit IcsCalendar(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d;
};

} // namespace tavlora
