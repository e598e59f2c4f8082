#include "integrations/MicrophoneLevel.h"
#include "integrations/SystemAudioService.h"
#include "integrations/FakeAudio.h"
#include "platform/ui/QtMicrophoneInput.h"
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
class QtMicrophoneInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PulseServer::program().isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/debian-packages.txt lists it)";
        ASSERT_TRUE(server.start()) << server.log().toStdString();
        // QtMultimedia connects on first use to the server named here; each
        // test runs in a process of its own.
        qputenv("PULSE_SERVER", server.address());
    }

    PulseServer server{{QStringLiteral("module-null-sink sink_name=speakers"),
                        QStringLiteral("module-sine-source source_name=tone frequency=440")}};
};

TEST_F(QtMicrophoneInputTest, DeliversWholeBuffersOfTheDefaultInput)
{

    QtMicrophoneInput input;
    bool granted = false;
    input.requestAccess([&](bool answer) { granted = answer; });
    EXPECT_TRUE(granted);
    const MicrophoneFormat format = input.format();
    ASSERT_TRUE(format.usable());

    std::vector<qsizetype> sizes;
    std::vector<double> levels;
    const std::optional<QString> failure =
        input.start(2048, [&](const float *samples, qsizetype frames, int channelCount) {
            sizes.push_back(frames);
            EXPECT_EQ(channelCount, format.channelCount);
            levels.push_back(MicrophoneLevel::level(*MicrophoneLevel::decibels(samples, frames, channelCount)));
        },
        [] {});
    ASSERT_FALSE(failure) << failure->toStdString();
    ASSERT_TRUE(waitUntil([&] { return levels.size() >= 3; }, 30'000));
    input.stop();
    const size_t seen = levels.size();
    EXPECT_EQ(sizes.front(), 2048);
    EXPECT_EQ(sizes.back(), 2048);
    EXPECT_GT(levels.back(), 0.5) << "the tone reads as loud";

    // Nothing arrives after a stop.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(levels.size(), seen);
}

// The meter through the real input while its sound server is killed and
// started again: the state reports the loss by itself, and every later stop,
// toggle and automatic stop is safe.
TEST_F(QtMicrophoneInputTest, MeterSurvivesTheSoundServerGoingAwayAndComingBack)
{
    SystemAudioService service(std::make_unique<tavlora::test::FakeAudioSystem>(),
                               [] { return std::make_unique<QtMicrophoneInput>(); });
    QStringList replies;
    const auto toggle = [&] {
        const qsizetype before = replies.size();
        service.microphone([&](Result<void> r) { replies << (r.ok() ? QStringLiteral("ok") : r.error().message); });
        waitUntil([&] { return replies.size() > before; }, 30'000);
        return replies.size() > before ? replies.last() : QStringLiteral("no answer");
    };
    const auto meterOn = [&] {
        service.refresh();
        return service.state().value(QStringLiteral("microphone")).toBool();
    };
    const auto message = [&] { return service.state().value(QStringLiteral("microphoneMessage")).toString(); };
    // After a restart the input reconnects on its own: toggles start the
    // meter once the server answers.
    const auto meterComesBack = [&] {
        return waitUntil(
            [&] {
                if (meterOn())
                    return true;
                toggle();
                return meterOn();
            },
            60'000);
    };
    const auto hearsTheTone = [&] {
        return waitUntil(
            [&] {
                service.refresh();
                return service.level() > 0.5;
            },
            30'000);
    };

    // On, with the tone; then the server dies and the state says so unasked.
    ASSERT_EQ(toggle(), "ok");
    ASSERT_TRUE(hearsTheTone());
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return !meterOn(); }, 30'000)) << "the meter still reads as live";
    EXPECT_EQ(message(), "Microphone meter is off");
    EXPECT_EQ(service.level(), 0.0);
    service.stopMicrophone();   // the hub's automatic stop, after the loss

    // Back again: a toggle starts the meter once the server answers (the
    // input reconnects on its own), and the next toggle turns it off.
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    EXPECT_TRUE(meterComesBack()) << replies.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(hearsTheTone());
    EXPECT_EQ(toggle(), "ok");
    EXPECT_FALSE(meterOn());

    // On again and killed; stopped straight away, before the loss shows, and
    // by the automatic stop once it has.
    ASSERT_EQ(toggle(), "ok");
    ASSERT_TRUE(hearsTheTone());
    server.stop();
    service.stopMicrophone();
    EXPECT_FALSE(meterOn());
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    EXPECT_TRUE(meterComesBack()) << replies.join(QStringLiteral(" | ")).toStdString();
    server.stop();
    settle(200);
    service.stopMicrophone();
    EXPECT_FALSE(meterOn());
}

} // namespace
