/*
 * Shows the page dots on appear and on each new trigger id, and hides them shownMs later through
 * one scheduled task that start() replaces.
 */
#include "dashboard/PageIndicatorTimer.h"

namespace tavlora {

QString PageIndicatorTimer::triggerID(quint64 pageIndicatorRevision, Board board)
{
    return QString::number(pageIndicatorRevision) + u'-' + rawValue(board);
}

PageIndicatorTimer::PageIndicatorTimer(Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler)
{
}

PageIndicatorTimer::~PageIndicatorTimer()
{
    // The pending hide captures this, so it must be cancelled before the object goes.
    cancel();
}

void PageIndicatorTimer::appear(const QString &triggerID)
{
    m_triggerID = triggerID;
    start();
}

void PageIndicatorTimer::update(const QString &triggerID)
{
    // There is no id before appear or after disappear, so renders off screen start nothing, and an
    // unchanged id keeps the running countdown.
    if (!m_triggerID || *m_triggerID == triggerID)
        return;
    m_triggerID = triggerID;
    start();
}

void PageIndicatorTimer::disappear()
{
    m_triggerID.reset();
    cancel();
}

void PageIndicatorTimer::start()
{
    cancel();
    setVisible(true, fadeInMs);
    m_hideTask = m_scheduler.schedule(shownMs, [this] {
        // Cleared first so that a later cancel() skips the task that already ran.
        m_hideTask.reset();
        setVisible(false, fadeOutMs);
    });
}

void PageIndicatorTimer::cancel()
{
    if (m_hideTask) {
        m_scheduler.cancel(*m_hideTask);
        m_hideTask.reset();
    }
}

void PageIndicatorTimer::setVisible(bool visible, int animationMs)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged(visible, animationMs);
}

} // namespace tavlora
