#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace tavlora::bench {

// Runs events, `sliceMs` at a time, until `done` or `limitMs`; false on the limit.
inline bool runUntil(const std::function<bool()> &done, int limitMs, int sliceMs = 5)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

} // namespace tavlora::bench
