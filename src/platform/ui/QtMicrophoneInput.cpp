/*
 * Reads the default audio input and hands it on as float buffers of a fixed size. format picks the
 * device and sample format once. start opens a QAudioSource whose stream signals readyRead into
 * readAvailable, which converts whole buffers and delivers them through the buffer callback. A
 * lost stream or a stop with an error reaches streamEnded, which reports the end on a later
 * event-loop turn. stop disconnects everything and drops pending bytes and callbacks, and the
 * destructor relies on it.
 */
#include "platform/ui/QtMicrophoneInput.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace tavlora {

QtMicrophoneInput::QtMicrophoneInput(QObject *parent)
    : QObject(parent)
{
}

QtMicrophoneInput::~QtMicrophoneInput()
{
    stop();
}

void QtMicrophoneInput::requestAccess(std::function<void(bool granted)> answer)
{
    // Answers at once, within the call.
    answer(true);
}

void QtMicrophoneInput::chooseFormat()
{
    if (m_chosen)
        return;
    // Set before the device is looked up, so if there is no input at the first call, this object
    // never has one.
    m_chosen = true;
    m_device = QMediaDevices::defaultAudioInput();
    if (m_device.isNull())
        return;
    m_format = m_device.preferredFormat();
    // Float is tried first, then Int16, each keeping the preferred rate and channel count; if
    // neither is supported, the preferred format stays.
    for (const QAudioFormat::SampleFormat sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16}) {
        QAudioFormat candidate = m_format;
        candidate.setSampleFormat(sampleFormat);
        if (m_device.isFormatSupported(candidate)) {
            m_format = candidate;
            return;
        }
    }
}

MicrophoneFormat QtMicrophoneInput::format()
{
    chooseFormat();
    if (m_device.isNull() || !m_format.isValid())
        return {};
    return {m_format.sampleRate(), m_format.channelCount()};
}

std::optional<QString> QtMicrophoneInput::start(int frames, MicrophoneBuffer buffer, MicrophoneEnded ended)
{
    // Stopping first means a second start replaces the earlier stream and its callbacks.
    stop();
    if (!format().usable() || frames <= 0)
        return QStringLiteral("No microphone is available");
    m_frames = frames;
    m_buffer = std::move(buffer);
    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    m_stream = m_source->start();
    if (!m_stream || m_source->error() != QAudio::NoError) {
        const bool openFailed = m_source->error() == QAudio::OpenError;
        stop();
        return openFailed ? QStringLiteral("The microphone could not be opened")
                          : QStringLiteral("The microphone could not be started");
    }
    // Stored only after a successful start, so a failed start never calls ended.
    m_ended = std::move(ended);
    connect(m_stream, &QIODevice::readyRead, this, &QtMicrophoneInput::readAvailable);
    // A lost sound server stops the source with an error and deletes the stream.
    connect(m_stream, &QObject::destroyed, this, &QtMicrophoneInput::streamEnded);
    connect(m_source.get(), &QAudioSource::stateChanged, this, &QtMicrophoneInput::sourceStateChanged);
    return std::nullopt;
}

void QtMicrophoneInput::stop()
{
    // Cleared first, so a streamEnded report queued before this stop finds nothing to call.
    m_ended = {};
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    m_stream = nullptr;
    if (m_source) {
        // Disconnected before stopping, so the source's own stop signals do not reach this input.
        disconnect(m_source.get(), nullptr, this, nullptr);
        m_source->stop();
    }
    m_source.reset();
    m_pending.clear();
    m_buffer = {};
}

void QtMicrophoneInput::sourceStateChanged()
{
    // A stop without an error is not reported as an end.
    if (m_source && m_source->state() == QAudio::StoppedState && m_source->error() != QAudio::NoError)
        streamEnded();
}

// Reported on a later turn: the source is inside its own signal now, and the
// receiver may destroy this input.
void QtMicrophoneInput::streamEnded()
{
    if (!m_ended)
        return;
    m_buffer = {};
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Taking the callback empties m_ended, so a second queued report, from the stream's
            // deletion and the error stop together, calls nothing.
            const MicrophoneEnded ended = std::exchange(m_ended, {});
            if (ended)
                ended();
        },
        Qt::QueuedConnection);
}

// Cuts what arrived into whole buffers; the rest waits for more.
void QtMicrophoneInput::readAvailable()
{
    if (!m_stream)
        return;
    m_pending += m_stream->readAll();
    const int bytesPerSample = m_format.bytesPerSample();
    const int channels = m_format.channelCount();
    // Example: 480 frames of stereo float are 3840 bytes; with 10000 bytes pending, two buffers go
    // out and 2320 bytes wait.
    const qsizetype bufferBytes = qsizetype(m_frames) * m_format.bytesPerFrame();
    qsizetype used = 0;
    while (m_buffer && m_pending.size() - used >= bufferBytes) {
        const char *bytes = m_pending.constData() + used;
        m_samples.resize(size_t(m_frames) * size_t(channels));
        for (size_t i = 0; i < m_samples.size(); ++i)
            m_samples[i] = m_format.normalizedSampleValue(bytes + i * size_t(bytesPerSample));
        used += bufferBytes;
        // The receiver may stop (not destroy) this input from inside the call.
        const MicrophoneBuffer deliver = m_buffer;
        deliver(m_samples.data(), m_frames, channels);
        // stop has already cleared m_pending, so nothing is left to remove.
        if (!m_stream)
            return;
    }
    m_pending.remove(0, used);
}

} // namespace tavlora
