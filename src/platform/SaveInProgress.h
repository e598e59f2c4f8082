#pragma once

namespace tavlora {

// One save of the user's data that has begun and not yet reached the disk:
// a change accepted and waiting for its delayed write, or a write queued or
// running. The process counts them for as long as they live, so quitting
// can let them finish rather than cut one off.
class SaveInProgress {
public:
    SaveInProgress() noexcept;
    ~SaveInProgress();
    SaveInProgress(const SaveInProgress &) = delete;
    SaveInProgress &operator=(const SaveInProgress &) = delete;

    // Saves under way in this process now; safe from any thread.
    static int count() noexcept;
};

} // namespace tavlora
