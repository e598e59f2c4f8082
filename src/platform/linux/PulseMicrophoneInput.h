#pragma once

#include "platform/MicrophoneInput.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

namespace tavlora {

// The sound server's default input (PulseAudio, or PipeWire's Pulse server)
// through libpulse. Each input connects on its own when first asked, so one
// made after the server was killed and started again finds the new server:
// a meter switched on then works (a connection shared for the process's
// life would stay with the server that is gone). The server converts the
// samples to 32-bit floats; they are handed on in buffers of exactly the
// asked number of frames. Waiting for the server (the format, the start) is
// bounded by `answerTimeoutMs`.
class PulseMicrophoneInput final : public QObject, public MicrophoneInput {
public:
    struct Options {
        QByteArray server;            // empty: libpulse's own choice (PULSE_SERVER, the session's server)
        int answerTimeoutMs = 2'000;
    };

    PulseMicrophoneInput();
    explicit PulseMicrophoneInput(Options options, QObject *parent = nullptr);
    ~PulseMicrophoneInput() override;

    // Linux desktops ask nothing of an application that records; the sound
    // server decides when the stream opens.
    void requestAccess(std::function<void(bool granted)> answer) override;
    MicrophoneFormat format() override;
    std::optional<QString> start(int frames, MicrophoneBuffer buffer, MicrophoneEnded ended) override;
    void stop() override;

private:
    struct Connection;

    void deliver();
    void recordingEnded();

    std::unique_ptr<Connection> d;
    MicrophoneBuffer m_buffer;
    MicrophoneEnded m_ended;
    int m_frames = 0;
    QByteArray m_rest;   // samples short of a whole buffer
    std::vector<float> m_samples;
};

} // namespace tavlora
