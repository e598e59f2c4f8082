#pragma once

#include "platform/AudioSystem.h"

#include <QByteArray>

#include <memory>

namespace tavlora {

// The sound server (PulseAudio, or PipeWire's Pulse server) through libpulse.
// Outputs are its sinks. A threaded main loop keeps a cache of the sinks and
// the default sink current by subscription, so reading never waits for the
// server. Without a server the state is empty and the connection is tried
// again on a timer, less often the longer the server stays away.
class PulseAudioSystem final : public AudioSystem {
public:
    struct Options {
        QByteArray server;            // empty: libpulse's own choice (PULSE_SERVER, the session's server)
        int answerTimeoutMs = 2'000;  // how long a change waits for the server
        int firstRetryMs = 500;
        int longestRetryMs = 8'000;
    };

    PulseAudioSystem();
    explicit PulseAudioSystem(Options options);
    ~PulseAudioSystem() override;

    // The first call connects; until the server has answered, the state is empty.
    AudioSystemState state() override;
    bool setVolume(quint32 output, double volume) override;
    bool setMuted(quint32 output, bool muted) override;
    bool setDefaultOutput(quint32 output) override;

    // Whether the server answers right now.
    bool connected();

private:
    struct Connection;
    std::unique_ptr<Connection> d;
};

} // namespace tavlora
