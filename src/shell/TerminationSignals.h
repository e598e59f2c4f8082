#pragma once

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>

namespace tavlora {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the main thread. The handler
// only writes the signal number to a socket pair; a thread of its own reads it, so a
// signal is seen even while the main thread is busy, and everything else (saving,
// quitting) happens in the event loop. One watcher at a time; the previous handlers
// come back when it is destroyed.
//
// With a grace period, the first signal also starts a deadline: a process still
// running when it passes (a main thread stuck in a blocking read, a teardown that
// hangs) ends there, with the status given to setExitStatus() or else 1. Saves
// under way then (SaveInProgress: a large file, a slow disk) are let finish
// first, for at most the save limit, and the log says so; what is left of
// quitting then has the grace period again. A change accepted before the
// signal is not lost to the deadline.
// How much longer the deadline waits for saves under way.
inline constexpr std::chrono::milliseconds quitSaveLimit{30000};

// The save limit quitting is given: quitSaveLimit, or as many whole seconds
// as TAVLORA_QUIT_SAVE_LIMIT_SECONDS says (for tests whose huge saves a
// loaded machine stretches past it).
std::chrono::milliseconds quitSaveLimitFromEnvironment();

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair, a handler or the thread could not be set up.
    bool isWatching() const { return m_watch != nullptr; }

    // Arms the deadline for every later first signal; none by default.
    void setGracePeriod(std::chrono::milliseconds grace);
    // How long the deadline waits for saves under way; quitSaveLimit by default.
    void setSaveLimit(std::chrono::milliseconds limit);
    // Starts the deadline without a signal: the application is quitting on
    // its own (its Quit item) and only its teardown is left.
    void beginGracePeriod();
    // The status to end with at the deadline once the application has
    // saved and left its event loop.
    void setExitStatus(int status);

    static QList<int> watchedSignals();

Q_SIGNALS:
    void terminationRequested(int signalNumber);

protected:
    bool event(QEvent *event) override;

private:
    struct Watch;
    std::shared_ptr<Watch> m_watch;
};

} // namespace tavlora
