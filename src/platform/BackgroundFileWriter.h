#pragma once

#include "platform/Error.h"
#include "platform/SaveInProgress.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

// Writes private files (writePrivateFile, creating the private folder first)
// on a thread of its own, so a save never holds up the main thread while the
// disk syncs. Writes to one path land in the order they were asked for; a
// write asked for while an earlier one to the same path is still running
// waits, and a newer one replaces it (only the latest content matters).
// Nothing asked for is lost: destroying the writer finishes every write, and
// each write counts as a save in progress from the moment it is asked for
// until it is on disk (quitting lets it finish). Lives on the main thread.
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
    // Waits until every write asked for is on disk and has answered, here,
    // without the event loop.
    void finish();

private:
    // One write asked for; it counts as a save in progress while it lives.
    struct Write {
        QByteArray bytes;
        Done done;
        std::shared_ptr<SaveInProgress> save = std::make_shared<SaveInProgress>();
    };
    struct Slot {
        bool running = false;
        quint64 latest = 0;   // number of the latest write asked for
        std::optional<Write> waiting;
    };

    void start(const QString &path, Write write, quint64 number);
    void finished(const QString &path, quint64 number, const Result<void> &result, const Done &done);
    bool anyRunning() const;

    FileSystemCalls &m_calls;
    QHash<QString, Slot> m_slots;
    QThreadPool m_pool;
};

} // namespace tavlora
