#pragma once

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tavlora {

// Runs slow reads one at a time on Qt's thread pool and hands each answer
// back on the main thread. Cancelling (on quit, or when the owner goes)
// drops the jobs that wait and tells the running one through `cancelled()`;
// nobody waits for it, and its answer is dropped. Lives on the main thread.
class CancellableJobs final : public QObject {
    Q_OBJECT
public:
    // Where jobs run: Qt's pool, or a thread of their own that Qt knows
    // nothing of (a pool thread has a GLib main context of Qt's that nobody
    // runs while a job blocks; a plain thread uses GLib's default one).
    enum class Threads { pool, plain };

    explicit CancellableJobs(Threads threads = Threads::pool, QObject *parent = nullptr)
        : QObject(parent)
        , m_threads(threads)
    {
        // Quitting never waits for a read to end.
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &CancellableJobs::cancel);
    }
    ~CancellableJobs() override { cancel(); }

    // Set once cancelled. Shared, so a running job can still read it after
    // its owner is gone.
    std::shared_ptr<const std::atomic_bool> cancelled() const { return m_cancelled; }

    // `work` runs on a pool thread after the jobs before it; `done` gets its
    // result on the main thread, unless cancelled meanwhile.
    template <typename T>
    void run(std::function<T()> work, std::function<void(T)> done)
    {
        m_jobs << [this, work = std::move(work), done = std::move(done)]() mutable {
            std::function<void()> job = [cancelled = m_cancelled, self = QPointer<CancellableJobs>(this),
                                         work = std::move(work), done = std::move(done)]() mutable {
                T result = work();
                if (*cancelled)
                    return;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, done = std::move(done), result = std::move(result)]() mutable {
                        if (!self || *self->m_cancelled)
                            return;
                        self->m_running = false;
                        if (done)
                            done(std::move(result));
                        if (self)
                            self->runNext();
                    },
                    Qt::QueuedConnection);
            };
            if (m_threads == Threads::pool)
                QThreadPool::globalInstance()->start(std::move(job));
            else
                std::thread(std::move(job)).detach();
        };
        runNext();
    }

    void cancel()
    {
        *m_cancelled = true;
        m_jobs.clear();
    }

private:
    void runNext()
    {
        if (m_running || m_jobs.isEmpty() || *m_cancelled)
            return;
        m_running = true;
        m_jobs.takeFirst()();
    }

    Threads m_threads;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    QList<std::function<void()>> m_jobs;
    bool m_running = false;
};

} // namespace tavlora
