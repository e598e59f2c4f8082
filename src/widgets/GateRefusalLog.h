#pragma once

#include "platform/Clock.h"

#include <QLoggingCategory>
#include <QSet>
#include <QString>

namespace tavlora {

// What the widgets' connections meet: refusals at the gate, certificates
// the engine does not trust.
Q_DECLARE_LOGGING_CATEGORY(lcWidgetNetwork)

// The network gate's refusals in the log, one warning per widget and target.
// A page or a local program inventing targets must neither flood the log nor
// silence it: at most `lines` warnings are written per window of `windowMs`;
// the refusals left out are counted in one line when the window ends, and the
// next window writes again. Targets are written with control bytes escaped.
class GateRefusalLog {
public:
    struct Limits {
        int lines = 30;
        qint64 windowMs = 60'000;
        qsizetype remembered = 256;   // widget and target pairs not written twice
    };

    GateRefusalLog(Limits limits, Scheduler &scheduler);
    ~GateRefusalLog();
    GateRefusalLog(const GateRefusalLog &) = delete;
    GateRefusalLog &operator=(const GateRefusalLog &) = delete;

    void setScheduler(Scheduler &scheduler) { m_scheduler = &scheduler; }
    void add(const QString &widgetID, const QString &target, const char *why);

private:
    void endWindow();

    Limits m_limits;
    Scheduler *m_scheduler;
    QSet<QString> m_written;
    int m_linesInWindow = 0;
    int m_leftOut = 0;
    Scheduler::TaskId m_windowEnd = 0;
};

// `text` with every byte outside printable ASCII, and the backslash, written
// as \xHH (or \\), so that it cannot drive a terminal or split a log line.
QString escapedForLog(const QString &text);

} // namespace tavlora
