#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace tavlora {

// Blocking calls into GLib libraries, each on a thread of its own (a plain
// one, whose GLib main context is the default one that the application's
// event loop runs) with a GCancellable that is cancelled at the call's
// deadline, and at once when the owner goes or the application quits. The
// answer comes back on the main thread unless the owner went first. A call
// that hangs holds up its own thread only, never the calls after it.
// Lives on the main thread.
class DeadlineCalls final : public QObject {
public:
    using Cancellable = std::shared_ptr<GCancellable>;

    explicit DeadlineCalls(QObject *parent = nullptr)
        : QObject(parent)
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &DeadlineCalls::stop);
    }
    ~DeadlineCalls() override { stop(); }

    template <typename T>
    void run(std::chrono::milliseconds deadline, std::function<T(GCancellable *)> work, std::function<void(T)> done)
    {
        if (*m_stopped)
            return;
        const Cancellable cancellable(g_cancellable_new(), g_object_unref);
        m_running.insert(cancellable);
        QTimer::singleShot(deadline, this, [cancellable] { g_cancellable_cancel(cancellable.get()); });
        std::thread([stopped = m_stopped, self = QPointer<DeadlineCalls>(this), cancellable, work = std::move(work),
                     done = std::move(done)]() mutable {
            T result = work(cancellable.get());
            QCoreApplication *app = QCoreApplication::instance();
            if (*stopped || !app)
                return;
            QMetaObject::invokeMethod(
                app,
                [self, cancellable, done = std::move(done), result = std::move(result)]() mutable {
                    if (!self || *self->m_stopped)
                        return;
                    self->m_running.erase(cancellable);
                    if (done)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        }).detach();
    }

    // Cancels every call and drops their answers.
    void stop()
    {
        *m_stopped = true;
        for (const Cancellable &cancellable : m_running)
            g_cancellable_cancel(cancellable.get());
        m_running.clear();
    }

private:
    std::shared_ptr<std::atomic_bool> m_stopped = std::make_shared<std::atomic_bool>(false);
    std::set<Cancellable> m_running;
};

} // namespace tavlora
