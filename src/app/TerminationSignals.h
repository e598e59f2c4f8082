#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace tavlora {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the main thread. The handler
// only writes the signal number to a socket pair; everything else (saving,
// quitting) happens in the event loop. One watcher at a time; the previous
// handlers come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or a handler could not be set up.
    bool isWatching() const { return m_notifier != nullptr; }

    static QList<int> watchedSignals();

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    int m_readFd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tavlora
