#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>

class QTimer;

namespace tavlora {

// Wall time and a monotonic uptime in whole milliseconds. Integer time keeps
// "fires exactly on time" comparisons exact.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 uptimeMs() const = 0;
};

// Runs a task on the main thread after a delay. Cancelling an unknown or
// already-run task is harmless.
class Scheduler {
public:
    using TaskId = quint64;
    virtual ~Scheduler() = default;
    virtual TaskId schedule(qint64 delayMs, std::function<void()> task) = 0;
    virtual void cancel(TaskId id) = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 uptimeMs() const override;
};

class QtScheduler final : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject *parent = nullptr);
    ~QtScheduler() override;
    TaskId schedule(qint64 delayMs, std::function<void()> task) override;
    void cancel(TaskId id) override;

private:
    TaskId m_next = 1;
    QHash<TaskId, QTimer *> m_timers;
    bool m_nameTasks = false;
};

} // namespace tavlora
