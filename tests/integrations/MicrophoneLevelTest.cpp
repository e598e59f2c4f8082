/*
 * Checks that MicrophoneLevel::decibels turns a buffer of interleaved float frames into the RMS
 * level of its first channel in dBFS, with digital silence reading as −120. It also checks that
 * MicrophoneLevel::level maps decibels linearly from −60 → 0 to 0 → 1, clamped to that range. Each
 * case builds a buffer whose level is known in closed form and checks both values. Further tests
 * cover empty or null buffers and non-finite samples.
 */
#include "integrations/MicrophoneLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace tavlora;

namespace {

// One buffer with its channel count and the expected decibels and 0–1 level; the frame count
// passed is samples.size() / channels.
struct LevelCase {
    const char *name;
    std::vector<float> samples;   // interleaved
    int channels;
    double decibels;
    double level;
};

std::vector<float> constant(float value, int frames = 2048)
{
    return std::vector<float>(size_t(frames), value);
}

// Alternates +amplitude and −amplitude, so every sample squares to amplitude² and the RMS equals
// amplitude: square(1) gives 0 dB.
std::vector<float> square(float amplitude)
{
    std::vector<float> s(2048);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = i % 2 ? -amplitude : amplitude;
    return s;
}

// A whole number of periods, so the mean square is exactly half the peak's.
std::vector<float> sine(float amplitude)
{
    // 16 cycles over 2048 samples; sine(1) has RMS 1/√2, and 20·log10(1/√2) ≈ −3.0103 dB.
    std::vector<float> s(2048);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * float(std::sin(2 * std::numbers::pi * double(i) * 16 / 2048));
    return s;
}

// Left silent, right at full scale.
std::vector<float> rightOnly()
{
    std::vector<float> s(2 * 2048, 0.0f);
    for (size_t i = 1; i < s.size(); i += 2)
        s[i] = 1.0f;
    return s;
}

// Amplitude for a dBFS value, 10^(dB/20): dbfs(-6) ≈ 0.501 and dbfs(-30) ≈ 0.0316.
float dbfs(double decibels)
{
    return float(std::pow(10.0, decibels / 20));
}

TEST(MicrophoneLevelTest, BuffersGiveTheFirstChannelsLevel)
{
    // The levels follow (dB + 60) / 60 clamped to 0–1: −30 gives 0.5, −6 gives 0.9, and the sine's
    // −3.0103 gives 0.94983. −80 clamps to 0, and constant 2 (20·log10 2 ≈ +6.02) clamps to 1.
    const LevelCase cases[] = {
        {"digital silence", constant(0), 1, -120, 0},
        {"full-scale square", square(1), 1, 0, 1},
        {"full-scale sine", sine(1), 1, -3.0103, 0.94983},
        {"−30 dBFS", constant(dbfs(-30)), 1, -30, 0.5},
        {"−60 dBFS", square(dbfs(-60)), 1, -60, 0},
        {"−80 dBFS", constant(dbfs(-80)), 1, -80, 0},
        {"−6 dBFS on the first of two channels", [] {
             // The second channel stays at full scale and must not count; only the first, at −6
             // dBFS, sets the level.
             std::vector<float> s(2 * 2048, 1.0f);
             for (size_t i = 0; i < s.size(); i += 2)
                 s[i] = dbfs(-6);
             return s;
         }(), 2, -6, 0.9},
        {"second channel alone", rightOnly(), 2, -120, 0},
        {"above full scale", constant(2), 1, 6.0206, 1},
    };
    for (const LevelCase &c : cases) {
        const std::optional<double> decibels =
            MicrophoneLevel::decibels(c.samples.data(), qsizetype(c.samples.size()) / c.channels, c.channels);
        ASSERT_TRUE(decibels) << c.name;
        EXPECT_NEAR(*decibels, c.decibels, 1e-3) << c.name;
        EXPECT_NEAR(MicrophoneLevel::level(*decibels), c.level, 1e-4) << c.name;
    }
}

TEST(MicrophoneLevelTest, EmptyBufferGivesNoLevel)
{
    const float sample = 1;
    EXPECT_FALSE(MicrophoneLevel::decibels(&sample, 0, 1));
    // A null buffer gives no value even with a nonzero frame count, just as zero frames do.
    EXPECT_FALSE(MicrophoneLevel::decibels(nullptr, 2048, 1));
}

TEST(MicrophoneLevelTest, NonFiniteLevelsCountAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // NaN or infinity anywhere, even a single NaN after a 0.5, still yields a decibel value, but
    // its level is 0, as for silence.
    for (const std::vector<float> &samples : {constant(nan), constant(infinity), std::vector<float>{0.5f, nan}}) {
        const std::optional<double> decibels = MicrophoneLevel::decibels(samples.data(), qsizetype(samples.size()), 1);
        ASSERT_TRUE(decibels);
        EXPECT_EQ(MicrophoneLevel::level(*decibels), 0.0);
    }
    // level also maps −∞ dB to 0.
    EXPECT_EQ(MicrophoneLevel::level(-std::numeric_limits<double>::infinity()), 0.0);
}

} // namespace
