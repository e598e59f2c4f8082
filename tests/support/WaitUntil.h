#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace tavlora::test {

// How long a test waits for a condition before it fails. Generous: a loaded
// machine makes everything slower, and a wait ends once its condition holds.
inline constexpr int conditionLimitMs = 60'000;

// Runs the event loop until `done` says so or a generous limit passes;
// returns `done()` at the end. For web engine tests, whose work happens in
// other processes.
inline bool waitUntil(const std::function<bool()> &done, int limitMs = conditionLimitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QTimer limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(10);
    limit.setSingleShot(true);
    limit.start(limitMs);
    loop.exec();
    return done();
}

// Runs the event loop for `ms`: lets queued calls, deferred deletions and
// layouts of views settle.
inline void settle(int ms = 50)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace tavlora::test
