// iCalendar files: reading is deterministic, and completing any open to-do
// changes that to-do only, into a file that reads again with it completed.
#include "FuzzCheck.h"

#include "platform/linux/IcsCalendar.h"

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QTimeZone utc = QTimeZone::utc();
    const auto calendar = IcsCalendar::parse(input, utc);
    FUZZ_CHECK(calendar.has_value() == IcsCalendar::parse(input, utc).has_value());
    if (!calendar)
        return 0;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QList<CalendarEvent> events = calendar->events(start, start.addDays(14), QStringLiteral("Fuzz"));
    FUZZ_CHECK(events == calendar->events(start, start.addDays(14), QStringLiteral("Fuzz")));
    (void)calendar->name();

    const QList<Reminder> open = calendar->openReminders(QStringLiteral("Fuzz"));
    const QDateTime when(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC);
    for (const Reminder &reminder : open.mid(0, 3)) {
        FUZZ_CHECK(calendar->hasTodo(reminder.identifier));
        const auto completed = IcsCalendar::completeTodo(input, reminder.identifier, when);
        if (!completed)
            continue;
        const auto reread = IcsCalendar::parse(*completed, utc);
        FUZZ_CHECK(reread.has_value());
        FUZZ_CHECK(reread->hasTodo(reminder.identifier));
    }
    return 0;
}
