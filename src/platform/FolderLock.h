#pragma once

#include <QString>

#include <chrono>

namespace tavlora {

// An exclusive lock (flock) on a folder, for changes to it that two
// processes must not make at the same time; held while the object lives.
// It belongs to this object's own opening of the folder, so a second lock
// on the same folder is refused even within one process. Programs this
// process starts do not inherit it, and the system lets go of it when the
// process ends, however it ends.
class FolderLock {
public:
    enum class State {
        held,
        // Someone else holds it and did not let go in time.
        busy,
        // The folder cannot be opened or its file system has no locks.
        unavailable,
    };

    // Takes the lock, waiting up to `patience` while someone else holds it.
    explicit FolderLock(const QString &folder, std::chrono::milliseconds patience = {});
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    State state() const { return m_state; }

private:
    int m_fd = -1;
    State m_state = State::unavailable;
};

} // namespace tavlora
