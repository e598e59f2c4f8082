#pragma once

#include <QtGlobal>

#include <optional>

namespace tavlora {

// The microphone meter's arithmetic: one buffer of interleaved float
// samples becomes one level from 0 (−60 dBFS or quieter) to 1 (full scale).
namespace MicrophoneLevel {

inline constexpr double amplitudeFloor = 0.000001;   // −120 dBFS, keeps log10 finite
inline constexpr double rangeDecibels = 60;

// The first channel's root-mean-square level in dBFS; none for a buffer
// without samples.
std::optional<double> decibels(const float *samples, qsizetype frames, int channelCount);
// Linear in decibels, clamped to 0...1. A non-finite value (from a buffer
// holding NaN or infinity) counts as silence.
double level(double decibels);

} // namespace MicrophoneLevel

} // namespace tavlora
