#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

// The format the default audio input delivers; zeros when there is none.
struct MicrophoneFormat {
    int sampleRate = 0;
    int channelCount = 0;
    bool usable() const { return sampleRate > 0 && channelCount > 0; }
};

// One buffer of interleaved 32-bit float samples.
using MicrophoneBuffer = std::function<void(const float *samples, qsizetype frames, int channelCount)>;
// The recording ended by itself (the sound server went away, the device
// failed). Called once, on a later turn of the main loop, so the receiver may
// destroy the input from inside it; never called after stop().
using MicrophoneEnded = std::function<void()>;

// One recording from the default audio input, for metering. Everything is
// called and delivered on the main thread.
class MicrophoneInput {
public:
    virtual ~MicrophoneInput() = default;

    // Asks for access to the microphone; `answer` may run at once.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
    virtual MicrophoneFormat format() = 0;
    // Starts delivering buffers of `frames` frames until stop(), the
    // object's end or the recording's own end, which `ended` reports.
    // Returns the input's error text when it did not start.
    virtual std::optional<QString> start(int frames, MicrophoneBuffer buffer, MicrophoneEnded ended) = 0;
    // Harmless when not started.
    virtual void stop() = 0;
};

// Makes a fresh input for each meter start; none means no microphone.
using MicrophoneFactory = std::function<std::unique_ptr<MicrophoneInput>()>;

} // namespace tavlora
