#include "platform/BackgroundFileWriter.h"

#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <memory>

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
    Write write{std::move(bytes), std::move(done)};
    Slot &slot = m_slots[path];
    const quint64 number = ++slot.latest;
    if (slot.running) {
        slot.waiting = std::move(write);   // a write waiting before is dropped
        return;
    }
    start(path, std::move(write), number);
}

void BackgroundFileWriter::start(const QString &path, Write write, quint64 number)
{
    m_slots[path].running = true;
    // The pool is waited for before this object goes, so `self` is alive
    // while the work runs; the answer is a queued call on this thread.
    m_pool.start([self = QPointer<BackgroundFileWriter>(this), calls = &m_calls, path, number,
                  write = std::move(write)]() mutable {
        const Result<void> result = writeWithFolder(path, write.bytes, *calls);
        write.save.reset();   // on disk
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, number, result, done = std::move(write.done)] {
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
    if (slot.waiting)
        start(path, *std::exchange(slot.waiting, std::nullopt), slot.latest);
}

Result<void> BackgroundFileWriter::writeNow(const QString &path, const QByteArray &bytes)
{
    m_pool.waitForDone();
    Slot &slot = m_slots[path];
    ++slot.latest;   // what ran before reports nothing now
    slot.waiting.reset();   // these bytes are newer
    return writeWithFolder(path, bytes, m_calls);
}

bool BackgroundFileWriter::anyRunning() const
{
    return std::any_of(m_slots.cbegin(), m_slots.cend(), [](const Slot &slot) { return slot.running; });
}

void BackgroundFileWriter::finish()
{
    // Each answer that comes back may start the write waiting behind it.
    while (anyRunning()) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

} // namespace tavlora
