#include "platform/EarliestEvents.h"

#include <QTimeZone>

#include <algorithm>
#include <utility>
#include <vector>

namespace tavlora {

EarliestEvents::EarliestEvents(qsizetype limit)
    : m_limit(std::max<qsizetype>(1, limit))
{
}

void EarliestEvents::add(CalendarEvent event)
{
    if (m_bound.isValid() && event.start >= m_bound)
        return;
    m_events << std::move(event);
    // Trimmed once twice the limit have come, so each event costs a
    // constant share of a trim.
    if (m_events.size() >= 2 * m_limit)
        trim();
}

QList<CalendarEvent> EarliestEvents::take()
{
    trim();
    return std::exchange(m_events, {});
}

// Keeps the `limit` earliest; of those starting at the last kept start,
// the first added.
void EarliestEvents::trim()
{
    if (m_events.size() <= m_limit)
        return;
    std::vector<qint64> starts;
    starts.reserve(m_events.size());
    for (const CalendarEvent &event : std::as_const(m_events))
        starts.push_back(event.start.toMSecsSinceEpoch());
    std::vector<qint64> order = starts;
    const auto last = order.begin() + (m_limit - 1);
    std::nth_element(order.begin(), last, order.end());
    const qint64 latest = *last;
    qsizetype tiesKept = m_limit - std::count_if(order.begin(), order.end(), [&](qint64 s) { return s < latest; });
    QList<CalendarEvent> kept;
    kept.reserve(m_limit);
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        if (starts[i] < latest || (starts[i] == latest && tiesKept-- > 0))
            kept << std::move(m_events[i]);
    }
    m_events = std::move(kept);
    m_bound = QDateTime::fromMSecsSinceEpoch(latest, QTimeZone::utc());
}

} // namespace tavlora
