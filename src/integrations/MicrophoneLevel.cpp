#include "integrations/MicrophoneLevel.h"

#include <algorithm>
#include <cmath>

namespace tavlora::MicrophoneLevel {

std::optional<double> decibels(const float *samples, qsizetype frames, int channelCount)
{
    if (!samples || frames <= 0 || channelCount <= 0)
        return std::nullopt;
    // The squares are summed in single precision, in sample order; the root
    // and the logarithm in double.
    float sum = 0;
    for (qsizetype frame = 0; frame < frames; ++frame) {
        const float sample = samples[frame * channelCount];
        sum += sample * sample;
    }
    const double rms = std::sqrt(double(sum) / double(frames));
    return 20 * std::log10(std::max(rms, amplitudeFloor));
}

double level(double decibels)
{
    if (!std::isfinite(decibels))
        return 0;
    return std::clamp((decibels + rangeDecibels) / rangeDecibels, 0.0, 1.0);
}

} // namespace tavlora::MicrophoneLevel
