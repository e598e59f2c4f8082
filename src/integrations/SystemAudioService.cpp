#include "integrations/SystemAudioService.h"

#include "integrations/MicrophoneLevel.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace tavlora {

namespace {

const QString unnamedDevice = QStringLiteral("Audio device");

Error error(const char *message)
{
    return Error{QString::fromUtf8(message)};
}

} // namespace

SystemAudioService::SystemAudioService(std::unique_ptr<AudioSystem> system, MicrophoneFactory microphones,
                                       QObject *parent)
    : AudioService(parent)
    , m_system(std::move(system))
    , m_microphones(std::move(microphones))
{
}

SystemAudioService::~SystemAudioService() = default;

void SystemAudioService::refresh()
{
    const AudioSystemState system = m_system->state();
    QJsonArray outputs;
    for (const AudioOutputDevice &device : system.outputs) {
        outputs.append(QJsonObject{{QStringLiteral("id"), QString::number(device.id)},
                                   {QStringLiteral("name"), device.name.isEmpty() ? unnamedDevice : device.name}});
    }
    m_state = {
        {QStringLiteral("outputs"), outputs},
        {QStringLiteral("output"), QString::number(system.defaultOutput.value_or(0))},
        {QStringLiteral("volume"), system.volume ? QJsonValue(*system.volume) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("muted"), system.muted.value_or(false)},
        {QStringLiteral("canMute"), system.muted.has_value()},
        {QStringLiteral("microphone"), m_engine != nullptr},
        {QStringLiteral("level"), m_level},
        {QStringLiteral("microphoneMessage"), m_microphoneMessage},
    };
}

Result<void> SystemAudioService::setVolume(double value)
{
    if (!(value >= 0 && value <= 1))
        return error("Invalid volume");
    const std::optional<quint32> device = m_system->state().defaultOutput;
    if (!device || !m_system->setVolume(*device, value))
        return error("This output has fixed volume; use its hardware controls");
    refresh();
    Q_EMIT changed();
    return {};
}

Result<void> SystemAudioService::mute()
{
    const std::optional<quint32> device = m_system->state().defaultOutput;
    // The toggle follows the state widgets last saw, not a fresh read.
    const bool muted = m_state.value(QStringLiteral("muted")) == QJsonValue(true);
    if (!device || !m_system->setMuted(*device, !muted))
        return error("This device does not support mute");
    refresh();
    Q_EMIT changed();
    return {};
}

Result<void> SystemAudioService::output(const QString &id)
{
    bool parsed = false;
    const uint device = id.toUInt(&parsed, 10);
    if (!parsed)
        return error("Audio device is unavailable");
    // Only an id exactly as listed: "+7" or "007" name no device.
    const QJsonArray outputs = m_state.value(QStringLiteral("outputs")).toArray();
    const bool listed = std::any_of(outputs.begin(), outputs.end(), [&](const QJsonValue &record) {
        return record.toObject().value(QStringLiteral("id")) == QJsonValue(id);
    });
    if (!listed)
        return error("Audio device is unavailable");
    if (!m_system->setDefaultOutput(device))
        return error("Could not switch audio output");
    refresh();
    Q_EMIT changed();
    return {};
}

void SystemAudioService::microphone(Completion done)
{
    if (m_engine) {
        stopMicrophone();
        finish(done, {});
        return;
    }
    // A second toggle while the first still waits for access is dropped:
    // two starts would leave a meter running that no stop reaches.
    if (m_starting) {
        finish(done, {});
        return;
    }
    startMicrophone(std::move(done));
}

void SystemAudioService::startMicrophone(Completion done)
{
    std::unique_ptr<MicrophoneInput> input = m_microphones ? m_microphones() : nullptr;
    if (!input) {
        finish(done, error("No microphone is available"));
        return;
    }
    m_starting = std::move(input);
    // The answer is taken on a later turn of the main loop, so the input is
    // never released from inside its own call.
    m_starting->requestAccess([self = QPointer<SystemAudioService>(this), done](bool granted) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self, [self, done, granted] { self->accessAnswered(granted, done); }, Qt::QueuedConnection);
    });
}

void SystemAudioService::accessAnswered(bool granted, const Completion &done)
{
    std::unique_ptr<MicrophoneInput> input = std::move(m_starting);
    if (!input)
        return;
    if (!granted) {
        finish(done, error("Allow microphone access in Settings to enable metering"));
        return;
    }
    if (!input->format().usable()) {
        finish(done, error("No microphone is available"));
        return;
    }
    // A recording that ends by itself (the sound server went away) turns
    // the meter off, so the state never shows a live meter that is gone.
    const std::optional<QString> failure = input->start(
        meterFrames,
        [this](const float *samples, qsizetype frames, int channelCount) {
            takeBuffer(samples, frames, channelCount);
        },
        [this] { stopMicrophone(); });
    if (failure) {
        finish(done, Error{*failure});
        return;
    }
    m_engine = std::move(input);
    m_microphoneMessage = meterOn;
    refresh();
    Q_EMIT changed();
    finish(done, {});
}

// The level reaches widgets with the next refresh; it signals nothing.
void SystemAudioService::takeBuffer(const float *samples, qsizetype frames, int channelCount)
{
    if (const std::optional<double> decibels = MicrophoneLevel::decibels(samples, frames, channelCount))
        m_level = MicrophoneLevel::level(*decibels);
}

void SystemAudioService::stopMicrophone()
{
    if (!m_engine)
        return;
    m_engine->stop();
    m_engine.reset();
    m_level = 0;
    m_microphoneMessage = meterOff;
    refresh();
    Q_EMIT changed();
}

} // namespace tavlora
