#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace tavlora {

// The lines one source (a widget's console, the network gate) writes to the
// log, bounded so that it can neither fill the disk, nor silence the log,
// nor forge a line of someone else: at most `lines` lines in a window of
// `windowMs` that starts with the first line offered; the lines left out
// are counted and handed to `summary` when the window ends, and the next
// window writes again. Each line is written through line(): escaped and cut.
class BoundedLog {
public:
    struct Limits {
        int lines = 30;
        qint64 windowMs = 60'000;
        qsizetype lineLength = 500;   // escaped characters, before the cut's marker
    };
    // Writes one line counting the lines the window that ended left out
    // (never 0).
    using Summary = std::function<void(qint64 leftOut)>;

    BoundedLog(Limits limits, Scheduler &scheduler, Summary summary);
    ~BoundedLog();
    BoundedLog(const BoundedLog &) = delete;
    BoundedLog &operator=(const BoundedLog &) = delete;

    // A window under way ends on the new scheduler, as long after now as a
    // whole window.
    void setScheduler(Scheduler &scheduler);
    const Limits &limits() const { return m_limits; }

    // True when one more line may be written in this window; otherwise the
    // line is counted for the summary. Ask before building a line, so that
    // a flood costs a count each.
    bool admit();
    // Lines left out so far in this window.
    qint64 leftOut() const { return m_leftOut; }
    // `text` as it is written: logLine() at this log's length.
    QString line(QStringView text) const;

private:
    void endWindow();

    Limits m_limits;
    Scheduler *m_scheduler;
    Summary m_summary;
    int m_linesInWindow = 0;
    qint64 m_leftOut = 0;
    Scheduler::TaskId m_windowEnd = 0;
};

// `text` escaped as escapedForLog() does and cut to at most `length`
// escaped characters, between two characters (never inside an escape or a
// surrogate pair); a cut text ends in "… (N more characters)", N counting
// the characters left out. The marker's "…" cannot come from the text,
// where it is escaped.
QString logLine(QStringView text, qsizetype length);

// `text` with every character outside printable ASCII, and the backslash,
// written as \xHH, \uHHHH or \UHHHHHHHH (or \\), so that it cannot drive a
// terminal, split a log line or pass for other text (line and paragraph
// separators, direction overrides, look-alike letters).
QString escapedForLog(QStringView text);

} // namespace tavlora
