#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QThreadPool>

#include <memory>

namespace tavlora {

// The touch subsystem's diagnostic log "touch.log": one line per message,
// "<ISO-8601 UTC time> <message>". Emptied before writing once it has
// reached sizeLimit bytes. Never reports a failure.
//
// Lines are written in order by a thread of the log's own, which keeps the
// file open: a gesture on the main thread only queues its line. Every line
// queued is written before the log is destroyed.
class TouchLog {
public:
    static constexpr qint64 sizeLimit = 200001;

    TouchLog(QString folder, const Clock &clock);
    ~TouchLog();
    TouchLog(const TouchLog &) = delete;
    TouchLog &operator=(const TouchLog &) = delete;

    QString path() const;
    void append(const QString &message) const;
    // Waits until every line appended so far is in the file.
    void flush() const;

private:
    class Writer;

    QString m_folder;
    const Clock &m_clock;
    std::unique_ptr<Writer> m_writer;
    mutable QThreadPool m_pool;
};

} // namespace tavlora
