#include "platform/BackgroundFileWriter.h"

#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QPointer>

namespace tavlora {

BackgroundFileWriter::BackgroundFileWriter(QObject *parent, FileSystemCalls *calls)
    : QObject(parent)
    , m_calls(calls ? *calls : FileSystemCalls::system())
{
    m_pool.setMaxThreadCount(1);
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    finish();
}

namespace {

Result<void> writeWithFolder(const QString &path, const QByteArray &bytes, FileSystemCalls &calls)
{
    if (Result<void> folder = ensurePrivateFolder(QFileInfo(path).path()); !folder)
        return folder;
    return writePrivateFile(path, bytes, calls);
}

} // namespace

void BackgroundFileWriter::write(const QString &path, QByteArray bytes, Done done)
{
    Slot &slot = m_slots[path];
    const quint64 number = ++slot.latest;
    if (slot.running) {
        slot.waiting = std::move(bytes);
        slot.waitingDone = std::move(done);
        return;
    }
    start(path, std::move(bytes), std::move(done), number);
}

void BackgroundFileWriter::start(const QString &path, QByteArray bytes, Done done, quint64 number)
{
    m_slots[path].running = true;
    // The pool is waited for before this object goes, so `self` is alive
    // while the work runs; the answer is a queued call on this thread.
    m_pool.start([self = QPointer<BackgroundFileWriter>(this), calls = &m_calls, path, bytes = std::move(bytes), number,
                  done = std::move(done)]() mutable {
        const Result<void> result = writeWithFolder(path, bytes, *calls);
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, number, result, done = std::move(done)] {
                if (self)
                    self->finished(path, number, result, done);
            },
            Qt::QueuedConnection);
    });
}

void BackgroundFileWriter::finished(const QString &path, quint64 number, const Result<void> &result, const Done &done)
{
    Slot &slot = m_slots[path];
    slot.running = false;
    if (number == slot.latest && done)
        done(result);
    if (slot.waiting) {
        QByteArray bytes = *std::exchange(slot.waiting, std::nullopt);
        start(path, std::move(bytes), std::exchange(slot.waitingDone, {}), slot.latest);
    }
}

Result<void> BackgroundFileWriter::writeNow(const QString &path, const QByteArray &bytes)
{
    m_pool.waitForDone();
    Slot &slot = m_slots[path];
    ++slot.latest;   // what ran before reports nothing now
    slot.waiting.reset();
    slot.waitingDone = {};
    return writeWithFolder(path, bytes, m_calls);
}

void BackgroundFileWriter::finish()
{
    // A write waiting for its path runs once the one before it has answered;
    // here it runs right away, after it.
    m_pool.waitForDone();
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if (!it->waiting)
            continue;
        writeWithFolder(it.key(), *it->waiting, m_calls);
        it->waiting.reset();
        it->waitingDone = {};
    }
}

} // namespace tavlora
