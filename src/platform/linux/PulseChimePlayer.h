#pragma once

#include "platform/SoundPlayer.h"

#include <QByteArray>

#include <memory>

namespace tavlora {

// The completion chime through the sound server (PulseAudio, or PipeWire's
// Pulse server) with libpulse. Each chime connects on its own, so one played
// after the server was killed and started again reaches the new server (a
// connection shared for the process's life stays with the server that is
// gone, and every later chime is silent). Playing never waits: connecting and
// writing happen on the player's loop thread. Silent where no server or
// output answers.
class PulseChimePlayer final : public SoundPlayer {
public:
    struct Options {
        QByteArray server;   // empty: libpulse's own choice (PULSE_SERVER, the session's server)
    };

    static constexpr int sampleRate = 44'100;

    PulseChimePlayer();
    explicit PulseChimePlayer(Options options);
    ~PulseChimePlayer() override;

    void playCompletion() override;

    // The chime: 16-bit little-endian mono samples at sampleRate.
    static QByteArray chimeSamples();

private:
    struct Loop;
    std::unique_ptr<Loop> d;
};

} // namespace tavlora
