#include "platform/HeapTrimmer.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavlora {

HeapTrimmer::HeapTrimmer(int intervalMs, std::function<void()> release, QObject *parent)
    : QObject(parent)
    , m_release(release ? std::move(release) : [] { releaseFreeHeapMemory(); })
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HeapTrimmer::trim);
    m_timer.start();
}

bool HeapTrimmer::releaseFreeHeapMemory()
{
#if defined(__GLIBC__)
    return malloc_trim(0) == 1;
#else
    return false;
#endif
}

void HeapTrimmer::trim()
{
    if (m_running->exchange(true))
        return;
    // The round owns copies of what it needs: it may end after the trimmer.
    QThreadPool::globalInstance()->start([release = m_release, running = m_running] {
        release();
        running->store(false);
    });
}

} // namespace tavlora
