#pragma once

#include "integrations/AudioService.h"
#include "platform/AudioSystem.h"
#include "platform/MicrophoneInput.h"

#include <memory>

namespace tavlora {

// The audio service over the system's sound server and its default input:
// the outputs with the default one's volume and mute, and a microphone
// level meter that a widget switches on and off.
class SystemAudioService final : public AudioService {
    Q_OBJECT
public:
    static constexpr int meterFrames = 2048;
    static inline const QString meterOff = QStringLiteral("Microphone meter is off");
    static inline const QString meterOn = QStringLiteral("Live microphone · −60 to 0 dBFS");

    // `microphones` may be empty: then there is no microphone to meter.
    SystemAudioService(std::unique_ptr<AudioSystem> system, MicrophoneFactory microphones,
                       QObject *parent = nullptr);
    ~SystemAudioService() override;

    QJsonObject state() const override { return m_state; }
    void refresh() override;
    Result<void> setVolume(double value) override;
    Result<void> mute() override;
    Result<void> output(const QString &id) override;
    void microphone(Completion done) override;
    void stopMicrophone() override;

    // The last microphone level, 0...1.
    double level() const { return m_level; }

private:
    void startMicrophone(Completion done);
    void accessAnswered(bool granted, const Completion &done);
    void takeBuffer(const float *samples, qsizetype frames, int channelCount);

    std::unique_ptr<AudioSystem> m_system;
    MicrophoneFactory m_microphones;
    QJsonObject m_state;
    // The input owns the buffer callback into this object, so it must go
    // before everything the callback touches: declared last.
    double m_level = 0;
    QString m_microphoneMessage = meterOff;
    std::unique_ptr<MicrophoneInput> m_starting;  // waiting for the access answer
    std::unique_ptr<MicrophoneInput> m_engine;    // present exactly while the meter runs
};

} // namespace tavlora
