#pragma once

namespace tavlora {

// Plays the short chime of a completed focus session. Playing never waits
// and is silent where no audio output exists.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void playCompletion() = 0;
};

} // namespace tavlora
