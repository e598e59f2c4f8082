#include "touch/TouchLog.h"

#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <mutex>

namespace tavlora {

namespace {

Q_LOGGING_CATEGORY(lcTouchLog, "tavlora.touch")

// A line that a sudden end of the process cut short is dropped, so that the
// next line does not run on from its fragment.
void dropTornLine(QFile &file)
{
    qint64 end = file.size();
    if (end == 0 || !file.seek(end - 1) || file.read(1) == "\n")
        return;
    while (end > 0) {
        const qint64 start = qMax<qint64>(0, end - 4096);
        if (!file.seek(start))
            return;
        const QByteArray block = file.read(end - start);
        if (const qsizetype newline = block.lastIndexOf('\n'); newline >= 0) {
            file.resize(start + newline + 1);
            return;
        }
        end = start;
    }
    file.resize(0);
}

} // namespace

// Appends lines to the log file, which it keeps open between lines. Lines
// wait in a queue of their own: the main thread only adds to it, and asks for
// a drain when none is under way, so a burst of gestures costs one hand-over.
class TouchLog::Writer {
public:
    Writer(QString folder, QString path) : m_folder(std::move(folder)), m_path(std::move(path)) {}

    // True when the caller must start a drain.
    bool enqueue(QDateTime time, QString message)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.append({std::move(time), std::move(message)});
        return !std::exchange(m_draining, true);
    }

    // Writes until the queue is empty; on the log's own thread.
    void drain()
    {
        for (;;) {
            QList<Line> lines;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (m_waiting.isEmpty()) {
                    m_draining = false;
                    return;
                }
                lines.swap(m_waiting);
            }
            write(lines);
        }
    }

private:
    struct Line {
        QDateTime time;
        QString message;
    };

    // One write per batch; the size rule still holds line by line: the
    // file's size is read once, then counted on.
    void write(const QList<Line> &lines)
    {
        if (!openFile())
            return;
        QFile &file = *m_file;
        qint64 size = file.size();
        QByteArray batch;
        for (const Line &line : lines) {
            if (size >= sizeLimit) {
                file.write(batch);
                batch.clear();
                file.resize(0);
                size = 0;
            }
            const QByteArray text =
                (line.time.toUTC().toString(Qt::ISODate) + u' ' + line.message + u'\n').toUtf8();
            batch += text;
            size += text.size();
        }
        file.write(batch);
    }

    // The open log, opened anew when the file was removed or replaced
    // meanwhile (a link put in its place is refused, not followed).
    bool openFile()
    {
        if (m_file && namesOpenFile(m_path, *m_file))
            return true;
        m_file.reset();
        // The support folder holds private data: never create it open to others.
        if (!ensurePrivateFolder(m_folder))
            return false;
        Result<std::unique_ptr<QFile>> opened = openPrivateLogFile(m_path);
        if (!opened) {
            // Said once, not for every line that follows.
            if (!std::exchange(m_refusalReported, true))
                qCWarning(lcTouchLog).noquote() << opened.error().message;
            return false;
        }
        m_refusalReported = false;
        m_file = std::move(opened.value());
        // Only an earlier run can have left a line cut short: this one
        // writes whole batches while it keeps the file open.
        dropTornLine(*m_file);
        return true;
    }

    QString m_folder;
    QString m_path;
    std::unique_ptr<QFile> m_file;   // the log's thread only
    bool m_refusalReported = false;
    std::mutex m_mutex;
    QList<Line> m_waiting;
    bool m_draining = false;
};

TouchLog::TouchLog(QString folder, const Clock &clock)
    : m_folder(std::move(folder))
    , m_clock(clock)
    , m_writer(std::make_unique<Writer>(m_folder, path()))
{
    m_pool.setMaxThreadCount(1);   // one thread keeps the lines in order
}

TouchLog::~TouchLog()
{
    m_pool.waitForDone();
}

QString TouchLog::path() const
{
    return m_folder + QStringLiteral("/touch.log");
}

void TouchLog::append(const QString &message) const
{
    if (m_writer->enqueue(m_clock.now(), message))
        m_pool.start([writer = m_writer.get()] { writer->drain(); });
}

void TouchLog::flush() const
{
    m_pool.waitForDone();
}

} // namespace tavlora
