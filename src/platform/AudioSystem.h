#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// One output device of the sound server.
struct AudioOutputDevice {
    quint32 id = 0;
    QString name;   // empty when the server gives none
    bool operator==(const AudioOutputDevice &) const = default;
};

// What the sound server last reported. Empty while no server answers.
struct AudioSystemState {
    QList<AudioOutputDevice> outputs;        // in the server's order
    std::optional<quint32> defaultOutput;    // absent when there is none
    std::optional<double> volume;            // the default output's, 0...1
    std::optional<bool> muted;               // the default output's
    bool operator==(const AudioSystemState &) const = default;
};

// The system's audio outputs, their volume and mute. Called on the main
// thread. Reading is cheap (no round trip to the server), so it can run on
// every tick; a change waits for the server's answer, for a bounded time.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    virtual AudioSystemState state() = 0;
    // Each returns whether the server took the change.
    virtual bool setVolume(quint32 output, double volume) = 0;
    virtual bool setMuted(quint32 output, bool muted) = 0;
    virtual bool setDefaultOutput(quint32 output) = 0;
};

} // namespace tavlora
