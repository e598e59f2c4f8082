#pragma once

#include "platform/Clock.h"

#include <QString>

namespace tavlora {

// The touch subsystem's diagnostic log "touch.log": one line per message,
// "<ISO-8601 UTC time> <message>". Emptied before writing once it has
// reached sizeLimit bytes. Never reports a failure.
class TouchLog {
public:
    static constexpr qint64 sizeLimit = 200001;

    TouchLog(QString folder, const Clock &clock);

    QString path() const;
    void append(const QString &message) const;

private:
    QString m_folder;
    const Clock &m_clock;
};

} // namespace tavlora
