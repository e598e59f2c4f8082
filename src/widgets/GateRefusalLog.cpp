#include "widgets/GateRefusalLog.h"

namespace tavlora {

Q_LOGGING_CATEGORY(lcWidgetNetwork, "tavlora.widgets.network")

GateRefusalLog::GateRefusalLog(Limits limits, Scheduler &scheduler)
    : m_limits(limits)
    , m_scheduler(&scheduler)
{
}

GateRefusalLog::~GateRefusalLog()
{
    if (m_windowEnd)
        m_scheduler->cancel(m_windowEnd);
}

void GateRefusalLog::add(const QString &widgetID, const QString &target, const char *why)
{
    const QString key = widgetID + u'|' + target;
    if (m_written.contains(key))
        return;
    if (!m_windowEnd)
        m_windowEnd = m_scheduler->schedule(m_limits.windowMs, [this] { endWindow(); });
    if (m_linesInWindow >= m_limits.lines) {
        m_leftOut += 1;
        return;
    }
    m_linesInWindow += 1;
    if (m_written.size() >= m_limits.remembered)
        m_written.clear();
    m_written.insert(key);
    const QString who = widgetID.isEmpty() ? QStringLiteral("a connection") : QStringLiteral("widget ") + widgetID;
    qCWarning(lcWidgetNetwork, "Network gate: refused %s to %s (%s)", qUtf8Printable(escapedForLog(who)),
              qUtf8Printable(escapedForLog(target)), why);
}

void GateRefusalLog::endWindow()
{
    m_windowEnd = 0;
    if (m_leftOut > 0)
        qCWarning(lcWidgetNetwork, "Network gate: %d more refusals in the last %lld seconds were not written",
                  m_leftOut, m_limits.windowMs / 1000);
    m_leftOut = 0;
    m_linesInWindow = 0;
}

QString escapedForLog(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            escaped += c;
        else if (c.unicode() <= 0xff)
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return escaped;
}

} // namespace tavlora
