#pragma once

#include "platform/OrganizerStore.h"

#include <QList>

namespace tavlora {

// The earliest occurrences of one query by start, at most `limit` of them,
// in the order they were added (equal starts: the first added stay).
// Calendars are read series after series; those past the limit are dropped
// as they come, so a crowd of occurrences never piles up, and bound() tells
// the series still to come where to stop expanding.
class EarliestEvents {
public:
    explicit EarliestEvents(qsizetype limit);

    // Drops the event when it starts at or after bound().
    void add(CalendarEvent event);
    // Starts from here on cannot be kept any more: none until some had to
    // be dropped.
    QDateTime bound() const { return m_bound; }
    QList<CalendarEvent> take();

private:
    void trim();

    qsizetype m_limit;
    QList<CalendarEvent> m_events;
    QDateTime m_bound;
};

} // namespace tavlora
