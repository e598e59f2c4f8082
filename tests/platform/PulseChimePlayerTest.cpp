#include "platform/linux/PulseChimePlayer.h"
#include "platform/linux/PulseMicrophoneInput.h"
#include "support/PulseServer.h"
#include "support/WaitUntil.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace tavlora;
using tavlora::test::PulseServer;
using tavlora::test::waitUntil;

namespace {

TEST(PulseChimePlayer, TheChimeIsShortMonoSixteenBitSound)
{
    const QByteArray samples = PulseChimePlayer::chimeSamples();
    ASSERT_EQ(samples.size() % 2, 0);
    EXPECT_GT(samples.size(), 0);
    EXPECT_LT(samples.size() / 2.0 / PulseChimePlayer::sampleRate, 1.0);   // under a second
    qint16 loudest = 0;
    for (qsizetype i = 0; i < samples.size(); i += 2)
        loudest = std::max<qint16>(loudest, qAbs(qFromLittleEndian<qint16>(samples.constData() + i)));
    EXPECT_GT(loudest, 8000) << "heard, well short of clipping";
    EXPECT_LT(loudest, 32000);
}

// The loudest sample the server's only output plays, and how much of it,
// as its monitor records it.
class OutputPeak {
public:
    explicit OutputPeak(const QByteArray &server)
        : m_monitor(PulseMicrophoneInput::Options{server})
    {
    }

    bool start()
    {
        return !m_monitor.start(
            1024,
            [this](const float *samples, qsizetype frames, int channels) {
                m_frames += frames;
                for (qsizetype i = 0; i < frames * channels; ++i)
                    m_peak = std::max(m_peak, double(std::fabs(samples[i])));
            },
            [] {});
    }
    double peak() const { return m_peak; }
    qsizetype frames() const { return m_frames; }
    int sampleRate() { return m_monitor.format().sampleRate; }

private:
    PulseMicrophoneInput m_monitor;
    double m_peak = 0;
    qsizetype m_frames = 0;
};

// A sound server whose only output is a null sink; its monitor is the
// default input.
class PulseChimePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PulseServer::program().isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/debian-packages.txt lists it)";
        ASSERT_TRUE(server.start()) << server.log().toStdString();
    }

    // Whether a chime played now reaches the output, on a silent output.
    ::testing::AssertionResult chimeIsHeard(SoundPlayer &player)
    {
        OutputPeak output(server.address());
        if (!output.start())
            return ::testing::AssertionFailure() << "the output's monitor cannot be recorded";
        // Silence counts only once the monitor has recorded a fifth of a second of it.
        const qsizetype quietFrames = output.sampleRate() / 5;
        if (quietFrames <= 0)
            return ::testing::AssertionFailure() << "the output's monitor has no format";
        if (!waitUntil([&] { return output.frames() >= quietFrames; }, 30'000))
            return ::testing::AssertionFailure() << "the output's monitor recorded only " << output.frames() << " frames";
        if (output.peak() != 0)
            return ::testing::AssertionFailure() << "the output was not silent before the chime: " << output.peak();
        player.playCompletion();
        if (!waitUntil([&] { return output.peak() > 0.1; }, 30'000))
            return ::testing::AssertionFailure() << "peak " << output.peak() << " on the output";
        return ::testing::AssertionSuccess();
    }

    PulseServer server{{QStringLiteral("module-null-sink sink_name=speakers")}};
};

// The server is killed and started again, twice: the same player's next
// chime is heard each time, also after one played while it was away.
TEST_F(PulseChimePlayerTest, ChimesAgainAfterEachRestartOfTheServer)
{
    {
        PulseChimePlayer gone(PulseChimePlayer::Options{server.address()});
        gone.playCompletion();   // a player may go while it plays
    }
    PulseChimePlayer player(PulseChimePlayer::Options{server.address()});
    EXPECT_TRUE(chimeIsHeard(player));
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        server.kill();
        player.playCompletion();
        ASSERT_TRUE(server.start()) << server.log().toStdString();
        EXPECT_TRUE(chimeIsHeard(player));
    }
}

} // namespace
