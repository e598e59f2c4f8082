/*
 * Turns one input report into at most one sample, keeping the last finger-down point in
 * m_previous. A lift ends the contact at that stored point, the first in-range touch begins a
 * contact, and later ones move it.
 */
#include "touch/TouchDecoder.h"

namespace tavlora {

std::optional<TouchSample> TouchDecoder::decode(quint32 reportID, std::span<const quint8> bytes)
{
    if (reportID != touchReportID || bytes.size() < 7 || bytes[0] != touchReportID)
        return std::nullopt;

    const bool touching = (bytes[1] & 0x01) != 0;
    if (!touching) {
        if (!m_previous)
            return std::nullopt;
        const TouchSample ended{TouchSample::Phase::ended, *m_previous};
        m_previous.reset();
        return ended;
    }

    // An out-of-range report neither starts nor ends a finger-down state.
    const int x = bytes[2] | (bytes[3] << 8);
    const int y = bytes[4] | (bytes[5] << 8);
    // A high X byte above 63 means x above 16383, which is maxX, so both axes are checked against
    // their maxima.
    if (bytes[3] > 63 || y > maxY)
        return std::nullopt;

    const QPointF point(x / double(maxX), y / double(maxY));
    // A repeated position yields nothing, so only real movement produces a moved sample.
    if (m_previous && m_previous->x() == point.x() && m_previous->y() == point.y())
        return std::nullopt;

    const auto phase = m_previous ? TouchSample::Phase::moved : TouchSample::Phase::began;
    m_previous = point;
    return TouchSample{phase, point};
}

} // namespace tavlora
