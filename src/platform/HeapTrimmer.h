#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace tavlora {

// Gives the allocator's free memory back to the system now and then. The
// heap of a long-running dashboard fills with freed pieces between live ones
// that the allocator keeps for itself, so the process grows slowly although
// what it holds does not. The release walks the whole heap, so it runs on a
// thread of its own; a release still running when the next is due is not
// doubled. Lives on the main thread.
class HeapTrimmer : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultIntervalMs = 60'000;

    // `release` is what one round does; by default the system allocator's.
    explicit HeapTrimmer(int intervalMs = defaultIntervalMs, std::function<void()> release = {},
                         QObject *parent = nullptr);

    // The allocator's own release: returns whether memory went back.
    static bool releaseFreeHeapMemory();

private:
    void trim();

    std::function<void()> m_release;
    QTimer m_timer;
    std::shared_ptr<std::atomic_bool> m_running = std::make_shared<std::atomic_bool>(false);
};

} // namespace tavlora
