#include "integrations/MicrophoneLevel.h"
#include "platform/ui/QtMicrophoneInput.h"
#include "support/PulseServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavlora;
using tavlora::test::PulseServer;
using tavlora::test::waitUntil;

namespace {

// A sound server whose only input plays a steady tone stands in for a
// microphone.
TEST(QtMicrophoneInputTest, DeliversWholeBuffersOfTheDefaultInput)
{
    if (PulseServer::program().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/debian-packages.txt lists it)";
    PulseServer server({QStringLiteral("module-null-sink sink_name=speakers"),
                        QStringLiteral("module-sine-source source_name=tone frequency=440")});
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    // QtMultimedia connects once per process, on first use, to the server
    // named here: this stays the only sound-server test of this program.
    qputenv("PULSE_SERVER", server.address());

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
        });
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

} // namespace
