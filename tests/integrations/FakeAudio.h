#pragma once

#include "platform/AudioSystem.h"
#include "platform/MicrophoneInput.h"

#include <QStringList>

#include <memory>

namespace tavlora::test {

// A sound server that records the changes asked of it and takes them
// unless told to refuse.
class FakeAudioSystem final : public AudioSystem {
public:
    AudioSystemState current;
    bool refuseVolume = false;
    bool refuseMute = false;
    bool refuseSwitch = false;
    QStringList calls;

    AudioSystemState state() override { return current; }
    bool setVolume(quint32 output, double volume) override
    {
        calls << QStringLiteral("volume %1 %2").arg(output).arg(volume);
        if (refuseVolume)
            return false;
        current.volume = volume;
        return true;
    }
    bool setMuted(quint32 output, bool muted) override
    {
        calls << QStringLiteral("mute %1 %2").arg(output).arg(muted);
        if (refuseMute)
            return false;
        current.muted = muted;
        return true;
    }
    bool setDefaultOutput(quint32 output) override
    {
        calls << QStringLiteral("default %1").arg(output);
        if (refuseSwitch)
            return false;
        current.defaultOutput = output;
        return true;
    }
};

// The microphones a test hands out: each input answers access, reports its
// format and starts as scripted, and the test can feed the running one.
class FakeMicrophones {
public:
    bool grant = true;
    bool answerAtOnce = true;   // else the answer waits for answerAccess()
    MicrophoneFormat format{48'000, 2};
    std::optional<QString> startError;

    int created = 0;
    int running = 0;   // started and neither stopped nor destroyed

    MicrophoneFactory factory()
    {
        return [this] { return std::make_unique<Input>(*this); };
    }
    // Answers every access request still waiting.
    void answerAccess()
    {
        const auto answers = std::exchange(m_waiting, {});
        for (const auto &answer : answers)
            answer(grant);
    }
    void feed(const std::vector<float> &interleaved, int channelCount)
    {
        if (m_buffer)
            m_buffer(interleaved.data(), qsizetype(interleaved.size()) / channelCount, channelCount);
    }
    int framesAsked() const { return m_frames; }
    // The running input ends by itself, as when the sound server goes away.
    void endRecording()
    {
        m_buffer = {};
        if (const MicrophoneEnded ended = std::exchange(m_ended, {}))
            ended();
    }

private:
    class Input final : public MicrophoneInput {
    public:
        explicit Input(FakeMicrophones &owner) : m_owner(owner) { ++m_owner.created; }
        ~Input() override { stop(); }
        void requestAccess(std::function<void(bool)> answer) override
        {
            if (m_owner.answerAtOnce)
                answer(m_owner.grant);
            else
                m_owner.m_waiting.append(std::move(answer));
        }
        MicrophoneFormat format() override { return m_owner.format; }
        std::optional<QString> start(int frames, MicrophoneBuffer buffer, MicrophoneEnded ended) override
        {
            if (m_owner.startError)
                return m_owner.startError;
            m_started = true;
            ++m_owner.running;
            m_owner.m_frames = frames;
            m_owner.m_buffer = std::move(buffer);
            m_owner.m_ended = std::move(ended);
            return std::nullopt;
        }
        void stop() override
        {
            if (!m_started)
                return;
            m_started = false;
            --m_owner.running;
            m_owner.m_buffer = {};
            m_owner.m_ended = {};
        }

    private:
        FakeMicrophones &m_owner;
        bool m_started = false;
    };

    QList<std::function<void(bool)>> m_waiting;
    MicrophoneBuffer m_buffer;
    MicrophoneEnded m_ended;
    int m_frames = 0;
};

} // namespace tavlora::test
