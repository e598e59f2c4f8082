/*
 * Writes network-gate refusals to the widget network log category, at most once per widget and
 * target pair and only when the inner log's admit() allows. A callback reports how many refusals
 * were left out.
 */
#include "widgets/GateRefusalLog.h"

namespace tavlora {

Q_LOGGING_CATEGORY(lcWidgetNetwork, "tavlora.widgets.network")

GateRefusalLog::GateRefusalLog(Limits limits, Scheduler &scheduler)
    : m_limits(limits)
    , m_log({limits.lines, limits.windowMs, limits.targetLength}, scheduler,
            [windowMs = limits.windowMs](qint64 leftOut) {
                // The window is reported in whole seconds: 90000 ms prints 90.
                qCWarning(lcWidgetNetwork, "Network gate: %lld more refusals in the last %lld seconds were not written",
                          leftOut, windowMs / 1000);
            })
{
}

void GateRefusalLog::add(const QString &widgetID, const QString &target, const char *why)
{
    const QString key = widgetID + u'|' + target;
    // A repeated pair returns before admit(), so duplicates use up nothing; a refusal that admit()
    // declines is not remembered and can still be written later.
    if (m_written.contains(key) || !m_log.admit())
        return;
    // A full set is emptied all at once, so earlier pairs may be written once more.
    if (m_written.size() >= m_limits.remembered)
        m_written.clear();
    m_written.insert(key);
    const QString who = widgetID.isEmpty() ? QStringLiteral("a connection") : QStringLiteral("widget ") + widgetID;
    qCWarning(lcWidgetNetwork, "Network gate: refused %s to %s (%s)", qUtf8Printable(escapedForLog(who)),
              qUtf8Printable(m_log.line(target)), why);
}

} // namespace tavlora
