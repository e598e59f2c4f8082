#pragma once

#include "platform/MicrophoneInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

namespace tavlora {

// The default audio input through QtMultimedia. Samples arrive in whatever
// format the device offers (float when it can) and are handed on as floats
// in buffers of exactly the asked number of frames.
class QtMicrophoneInput final : public QObject, public MicrophoneInput {
public:
    explicit QtMicrophoneInput(QObject *parent = nullptr);
    ~QtMicrophoneInput() override;

    // Linux desktops ask nothing of an application that records; the sound
    // server decides when the stream opens.
    void requestAccess(std::function<void(bool granted)> answer) override;
    MicrophoneFormat format() override;
    std::optional<QString> start(int frames, MicrophoneBuffer buffer, MicrophoneEnded ended) override;
    void stop() override;

private:
    void chooseFormat();
    void readAvailable();
    void sourceStateChanged();
    void streamEnded();

    bool m_chosen = false;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    // Owned by m_source, which deletes it when the sound server goes away.
    QPointer<QIODevice> m_stream;
    QByteArray m_pending;
    std::vector<float> m_samples;
    MicrophoneBuffer m_buffer;
    MicrophoneEnded m_ended;
    int m_frames = 0;
};

} // namespace tavlora
