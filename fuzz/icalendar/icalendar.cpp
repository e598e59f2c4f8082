// iCalendar files: reading is deterministic (the same calendar twice, the
// same occurrences twice), and completing an open to-do gives a file that
// reads again, still has that to-do and no longer lists it as open, while
// every other to-do keeps its open state.
#include "FuzzCheck.h"

#include "platform/IcsCalendar.h"

#include <QHash>

using namespace tavlora;

namespace {

// Open to-dos per identifier.
QHash<QString, int> openCounts(const IcsCalendar &calendar)
{
    QHash<QString, int> counts;
    for (const Reminder &reminder : calendar.openReminders(QStringLiteral("Fuzz")))
        ++counts[reminder.identifier];
    return counts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Calendars past this size only repeat what smaller ones already reach,
    // at many times the cost per run.
    if (size > 16'384)
        return 0;
    const QByteArray input = fuzz::bytes(data, size);
    const QTimeZone utc = QTimeZone::utc();
    const auto calendar = IcsCalendar::parse(input, utc);
    FUZZ_CHECK(calendar.has_value() == IcsCalendar::parse(input, utc).has_value());
    if (!calendar)
        return 0;
    // One day is enough to meet every recurrence rule and exception once.
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QList<CalendarEvent> events = calendar->events(start, start.addDays(1), QStringLiteral("Fuzz"));
    FUZZ_CHECK(events == calendar->events(start, start.addDays(1), QStringLiteral("Fuzz")));
    (void)calendar->name();

    const QList<Reminder> open = calendar->openReminders(QStringLiteral("Fuzz"));
    if (open.isEmpty())
        return 0;
    const QHash<QString, int> before = openCounts(*calendar);
    const QDateTime when(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC);
    const QString identifier = open.first().identifier;
    FUZZ_CHECK(calendar->hasTodo(identifier));
    // Completing may refuse a file that reading forgives (stray bytes
    // between components): then there is nothing to read back.
    const auto completed = IcsCalendar::completeTodo(input, identifier, when);
    if (!completed)
        return 0;
    const auto reread = IcsCalendar::parse(*completed, utc);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->hasTodo(identifier));
    QHash<QString, int> after = openCounts(*reread);
    FUZZ_CHECK(after.value(identifier) < before.value(identifier));
    after.remove(identifier);
    QHash<QString, int> others = before;
    others.remove(identifier);
    FUZZ_CHECK(after == others);
    return 0;
}
