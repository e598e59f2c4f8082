#include "platform/EarliestEvents.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// An event titled `name` starting `minute` minutes into the day.
struct Added {
    const char *name;
    int minute;
};

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 25), QTime(0, 0), QTimeZone::utc()).addSecs(60 * minute);
}

QString titles(const QList<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << e.title;
    return out.join(u' ');
}

} // namespace

TEST(EarliestEvents, KeepsTheEarliestInTheOrderAddedAndSaysWhereLaterOnesStop)
{
    // Each case: the limit, the events added one by one, the start from
    // which more are turned away once all have come (-1: none), and the
    // titles kept.
    struct Case {
        const char *name;
        qsizetype limit;
        QList<Added> added;
        int bound;
        const char *kept;
    };
    const Case cases[] = {
        {"room for all", 3, {{"a", 5}, {"b", 1}, {"c", 9}}, -1, "a b c"},
        {"the latest dropped, the order kept", 3, {{"a", 5}, {"b", 1}, {"c", 9}, {"d", 2}, {"e", 7}, {"f", 3}}, 3,
         "b d f"},
        {"turned away from the latest kept start on, an earlier one still taken", 3,
         {{"a", 5}, {"b", 1}, {"c", 9}, {"d", 2}, {"e", 7}, {"f", 3}, {"g", 3}, {"h", 8}, {"i", 0}}, 3, "b d i"},
        {"equal starts: the first added stay", 2, {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 4}, {"e", 4}}, 4, "a b"},
        {"a tie at the latest kept start", 3, {{"a", 6}, {"b", 2}, {"c", 6}, {"d", 6}, {"e", 9}, {"f", 1}}, 6,
         "a b f"},
    };
    for (const Case &c : cases) {
        EarliestEvents found(c.limit);
        for (const Added &a : c.added) {
            CalendarEvent e;
            e.title = QString::fromLatin1(a.name);
            e.start = at(a.minute);
            e.end = e.start;
            found.add(e);
        }
        EXPECT_EQ(found.bound(), c.bound < 0 ? QDateTime() : at(c.bound)) << c.name;
        EXPECT_EQ(titles(found.take()), QString::fromLatin1(c.kept)) << c.name;
    }
}
