#include "integrations/FakeAudio.h"
#include "integrations/MicrophoneLevel.h"
#include "integrations/SystemAudioService.h"
#include "platform/linux/PulseMicrophoneInput.h"
#include "support/PulseServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavlora;
using tavlora::test::PulseServer;
using tavlora::test::settle;
using tavlora::test::waitUntil;

namespace {

// A sound server whose only input plays a steady tone stands in for a
// microphone.
class PulseMicrophoneInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PulseServer::program().isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/debian-packages.txt lists it)";
        ASSERT_TRUE(server.start()) << server.log().toStdString();
    }

    std::unique_ptr<MicrophoneInput> input() const
    {
        return std::make_unique<PulseMicrophoneInput>(PulseMicrophoneInput::Options{server.address()});
    }

    PulseServer server{{QStringLiteral("module-null-sink sink_name=speakers"),
                        QStringLiteral("module-sine-source source_name=tone frequency=440")}};
};

// The meter of the audio service over the real input, with its replies.
class Meter {
public:
    explicit Meter(MicrophoneFactory microphones)
        : m_service(std::make_unique<tavlora::test::FakeAudioSystem>(), std::move(microphones))
    {
    }

    SystemAudioService &service() { return m_service; }
    const QStringList &replies() const { return m_replies; }

    QString toggle()
    {
        const qsizetype before = m_replies.size();
        m_service.microphone(
            [this](Result<void> r) { m_replies << (r.ok() ? QStringLiteral("ok") : r.error().message); });
        waitUntil([&] { return m_replies.size() > before; }, 30'000);
        return m_replies.size() > before ? m_replies.last() : QStringLiteral("no answer");
    }
    bool on()
    {
        m_service.refresh();
        return m_service.state().value(QStringLiteral("microphone")).toBool();
    }
    QString message() const { return m_service.state().value(QStringLiteral("microphoneMessage")).toString(); }
    bool hearsTheTone()
    {
        return waitUntil(
            [&] {
                m_service.refresh();
                return m_service.level() > 0.5;
            },
            30'000);
    }

private:
    SystemAudioService m_service;
    QStringList m_replies;
};

TEST_F(PulseMicrophoneInputTest, DeliversWholeBuffersOfTheDefaultInput)
{
    const std::unique_ptr<MicrophoneInput> microphone = input();
    bool granted = false;
    microphone->requestAccess([&](bool answer) { granted = answer; });
    EXPECT_TRUE(granted);
    const MicrophoneFormat format = microphone->format();
    ASSERT_TRUE(format.usable());

    std::vector<qsizetype> sizes;
    std::vector<double> levels;
    const std::optional<QString> failure =
        microphone->start(2048, [&](const float *samples, qsizetype frames, int channelCount) {
            sizes.push_back(frames);
            EXPECT_EQ(channelCount, format.channelCount);
            levels.push_back(MicrophoneLevel::level(*MicrophoneLevel::decibels(samples, frames, channelCount)));
        },
        [] {});
    ASSERT_FALSE(failure) << failure->toStdString();
    ASSERT_TRUE(waitUntil([&] { return levels.size() >= 3; }, 30'000));
    microphone->stop();
    const size_t seen = levels.size();
    EXPECT_EQ(sizes.front(), 2048);
    EXPECT_EQ(sizes.back(), 2048);
    EXPECT_GT(levels.back(), 0.5) << "the tone reads as loud";

    // Nothing arrives after a stop.
    settle(200);
    EXPECT_EQ(levels.size(), seen);
}

TEST_F(PulseMicrophoneInputTest, NoServerIsNoMicrophone)
{
    server.kill();
    const std::unique_ptr<MicrophoneInput> microphone = input();
    EXPECT_FALSE(microphone->format().usable());
    EXPECT_EQ(microphone->start(2048, [](const float *, qsizetype, int) {}, [] {}),
              QStringLiteral("No microphone is available"));
}

// The sound server is killed under a running meter and started again, twice:
// the state reports each loss by itself, a start while it is away fails with
// a reason, and once it is back the meter switches on and hears the input.
TEST_F(PulseMicrophoneInputTest, MeterSwitchesOnAgainAfterEachRestartOfTheServer)
{
    Meter meter([this] { return input(); });
    ASSERT_EQ(meter.toggle(), "ok");
    ASSERT_TRUE(meter.hearsTheTone());
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        server.kill();
        EXPECT_TRUE(waitUntil([&] { return !meter.on(); }, 30'000)) << "the meter still reads as live";
        EXPECT_EQ(meter.message(), "Microphone meter is off");
        EXPECT_EQ(meter.service().level(), 0.0);
        meter.service().stopMicrophone();   // the hub's automatic stop, after the loss
        EXPECT_EQ(meter.toggle(), "No microphone is available");

        ASSERT_TRUE(server.start()) << server.log().toStdString();
        EXPECT_EQ(meter.toggle(), "ok") << meter.replies().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(meter.on());
        EXPECT_TRUE(meter.hearsTheTone());
    }
    EXPECT_EQ(meter.toggle(), "ok");
    EXPECT_FALSE(meter.on());
}

// Stopped straight away after the server went, before the loss shows: safe,
// and no end is reported after the stop.
TEST_F(PulseMicrophoneInputTest, StopRightAfterTheServerWentIsSafe)
{
    Meter meter([this] { return input(); });
    ASSERT_EQ(meter.toggle(), "ok");
    ASSERT_TRUE(meter.hearsTheTone());
    server.kill();
    meter.service().stopMicrophone();
    EXPECT_FALSE(meter.on());
    settle(200);
    EXPECT_FALSE(meter.on());
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    EXPECT_EQ(meter.toggle(), "ok");
    EXPECT_TRUE(meter.hearsTheTone());
}

} // namespace
