/*
 * Rate-limits and escapes log lines. admit() opens a window on the scheduler at the first line
 * offered, counts lines up to the limit and tallies the rest. endWindow() runs when the window's
 * task fires, resets both counts and reports the tally through the summary. logLine() escapes text
 * one character at a time, a surrogate pair counting as one, and stops before the cut would pass
 * the length, then appends a count of what was left.
 */
#include "platform/BoundedLog.h"

#include <limits>
#include <utility>

namespace tavlora {

namespace {

// The character at `at`: a surrogate pair is one, a lone surrogate is one
// of its own. Returns it and how many code units it takes.
std::pair<char32_t, qsizetype> characterAt(QStringView text, qsizetype at)
{
    const QChar first = text[at];
    // A high surrogate at the end, or followed by anything but a low surrogate, stands alone and
    // is escaped on its own.
    if (first.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(first, text[at + 1]), 2};
    return {first.unicode(), 1};
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at += characterAt(text, at).second)
        count += 1;
    return count;
}

QString escaped(char32_t c)
{
    // The backslash is escaped so that text cannot forge an escape sequence in the output.
    if (c == u'\\')
        return QStringLiteral("\\\\");
    if (c >= 0x20 && c < 0x7f)
        return QString(QChar(c));
    // Control and Latin-1 characters take \xHH: a tab (9) becomes \x09, and é (0xe9) becomes \xe9.
    if (c <= 0xff)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c <= 0xffff)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    // Characters beyond the basic plane take eight digits: U+1F600 becomes \U0001f600.
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

} // namespace

BoundedLog::BoundedLog(Limits limits, Scheduler &scheduler, Summary summary)
    : m_limits(limits)
    , m_scheduler(&scheduler)
    , m_summary(std::move(summary))
{
}

BoundedLog::~BoundedLog()
{
    // The scheduled task captures this, so cancelling it keeps it from running on a destroyed log.
    if (m_windowEnd)
        m_scheduler->cancel(m_windowEnd);
}

void BoundedLog::setScheduler(Scheduler &scheduler)
{
    const bool underWay = m_windowEnd != 0;
    if (underWay)
        m_scheduler->cancel(m_windowEnd);
    m_scheduler = &scheduler;
    // The window restarts as a full one on the new scheduler. The lines already counted and the
    // left-out tally carry over.
    m_windowEnd = underWay ? m_scheduler->schedule(m_limits.windowMs, [this] { endWindow(); }) : 0;
}

bool BoundedLog::admit()
{
    // A zero task id means no window is open, so the first line offered starts one.
    if (!m_windowEnd)
        m_windowEnd = m_scheduler->schedule(m_limits.windowMs, [this] { endWindow(); });
    // With 30 lines allowed, the 31st and every later line in the same window return false and
    // only raise m_leftOut.
    if (m_linesInWindow >= m_limits.lines) {
        m_leftOut += 1;
        return false;
    }
    m_linesInWindow += 1;
    return true;
}

QString BoundedLog::line(QStringView text) const
{
    return logLine(text, m_limits.lineLength);
}

void BoundedLog::endWindow()
{
    // Cleared first, so that the next admit() schedules a new window.
    m_windowEnd = 0;
    m_linesInWindow = 0;
    const qint64 leftOut = std::exchange(m_leftOut, 0);
    if (leftOut > 0 && m_summary)
        m_summary(leftOut);
}

QString logLine(QStringView text, qsizetype length)
{
    QString line;
    line.reserve(qMin(text.size(), length));
    qsizetype at = 0;
    while (at < text.size()) {
        const auto [c, units] = characterAt(text, at);
        const QString written = escaped(c);
        // The whole escape is checked before it is added, so a cut never splits one. For "a\tb" at
        // length 4, "a" fits but "\x09" would make 5, so the line is "a… (2 more characters)".
        if (line.size() + written.size() > length)
            break;
        line += written;
        at += units;
    }
    if (at < text.size()) {
        // Counts characters rather than code units, so a surrogate pair that is left out counts
        // once.
        const qsizetype rest = characterCount(text.mid(at));
        line += rest == 1 ? QStringLiteral("… (1 more character)")
                          : QStringLiteral("… (%1 more characters)").arg(rest);
    }
    return line;
}

QString escapedForLog(QStringView text)
{
    // At the largest possible length the cut is never reached, leaving only the escaping.
    return logLine(text, std::numeric_limits<qsizetype>::max());
}

} // namespace tavlora
