/*
 * The application object. Once it is given a stall probe, it brackets each event dispatched on the
 * main thread with the probe's eventBegins and eventEnds calls around Qt's own notify.
 */
#include "shell/ui/TavloraApplication.h"

#include "shell/MainThreadStallProbe.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace tavlora {

TavloraApplication::TavloraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_mainThread(QThread::currentThreadId())
{
}

void TavloraApplication::setStallProbe(MainThreadStallProbe *probe)
{
    m_probe = probe;
    // The probe watches the event dispatcher of the application's own thread.
    if (m_probe)
        m_probe->watch(QAbstractEventDispatcher::instance(thread()));
}

bool TavloraApplication::notify(QObject *receiver, QEvent *event)
{
    // Events of other threads pass through here too; only the main thread's count.
    if (!m_probe || QThread::currentThreadId() != m_mainThread)
        return QApplication::notify(receiver, event);
    m_probe->eventBegins(receiver, event);
    const bool handled = QApplication::notify(receiver, event);
    m_probe->eventEnds();
    return handled;
}

} // namespace tavlora
