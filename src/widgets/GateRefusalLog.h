#pragma once

#include "platform/BoundedLog.h"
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
// next window writes again (BoundedLog). Targets are written with control
// bytes escaped and cut to `targetLength`.
class GateRefusalLog {
public:
    struct Limits {
        int lines = 30;
        qint64 windowMs = 60'000;
        qsizetype remembered = 256;   // widget and target pairs not written twice
        qsizetype targetLength = 300;   // a name has at most 253, a port 5
    };

    GateRefusalLog(Limits limits, Scheduler &scheduler);

    void setScheduler(Scheduler &scheduler) { m_log.setScheduler(scheduler); }
    void add(const QString &widgetID, const QString &target, const char *why);

private:
    Limits m_limits;
    BoundedLog m_log;
    QSet<QString> m_written;
};

} // namespace tavlora
