#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace tavlora {

// Writes private files (writePrivateFile, creating the private folder first)
// on a thread of its own, so a save never holds up the main thread while the
// disk syncs. Writes to one path land in the order they were asked for; a
// write asked for while an earlier one to the same path is still running
// waits, and a newer one replaces it (only the latest content matters).
// Nothing asked for is lost: destroying the writer finishes every write.
// Lives on the main thread.
class FileSystemCalls;

class BackgroundFileWriter : public QObject {
    Q_OBJECT

public:
    // The outcome of a write, on the writer's thread of origin; a write
    // replaced by a newer one before it ran reports nothing.
    using Done = std::function<void(const Result<void> &)>;

    // `calls` (not owned; the system's when none) are made on the writer's
    // thread and, for writeNow() and finish(), on this one, never both at once.
    explicit BackgroundFileWriter(QObject *parent = nullptr, FileSystemCalls *calls = nullptr);
    ~BackgroundFileWriter() override;

    void write(const QString &path, QByteArray bytes, Done done = {});
    // Writes right away on this thread, after the write to `path` that is
    // running; a waiting one is dropped, being older than these bytes.
    Result<void> writeNow(const QString &path, const QByteArray &bytes);
    // Waits until every write asked for is on disk. The writes that ran
    // answer through the event loop; those still waiting are written here
    // without an answer.
    void finish();

private:
    struct Slot {
        bool running = false;
        quint64 latest = 0;   // number of the latest write asked for
        std::optional<QByteArray> waiting;
        Done waitingDone;
    };

    void start(const QString &path, QByteArray bytes, Done done, quint64 number);
    void finished(const QString &path, quint64 number, const Result<void> &result, const Done &done);

    FileSystemCalls &m_calls;
    QHash<QString, Slot> m_slots;
    QThreadPool m_pool;
};

} // namespace tavlora
