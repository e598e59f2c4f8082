#include "platform/Clock.h"

#include <QTimer>

#include <ctime>
#include <limits>

namespace tavlora {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::uptimeMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QtScheduler::QtScheduler(QObject *parent)
    : QObject(parent)
    // While the main thread's stalls are traced, each task's timer carries
    // the name of the task's code, so a long one says what it was.
    , m_nameTasks(qEnvironmentVariableIsSet("TAVLORA_STALL_REPORT"))
{
}

QtScheduler::~QtScheduler()
{
    qDeleteAll(m_timers);
}

Scheduler::TaskId QtScheduler::schedule(qint64 delayMs, std::function<void()> task)
{
    const TaskId id = m_next++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    if (m_nameTasks)
        timer->setObjectName(QString::fromLatin1(task.target_type().name()));
    QObject::connect(timer, &QTimer::timeout, this, [this, id, task = std::move(task)] {
        if (QTimer *t = m_timers.take(id))
            t->deleteLater();
        task();
    });
    m_timers.insert(id, timer);
    timer->start(int(qBound<qint64>(0, delayMs, qint64(std::numeric_limits<int>::max()))));
    return id;
}

void QtScheduler::cancel(TaskId id)
{
    if (QTimer *t = m_timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

} // namespace tavlora
