#pragma once

#include "touch/TouchSample.h"

#include <QPointF>

#include <optional>
#include <span>

namespace tavlora {

// Turns the touch controller's input report 7 into at most one TouchSample.
// Layout: byte 0 report id (7); byte 1 bit 0 touching; bytes 2-3 X and 4-5 Y,
// little-endian; at least 7 bytes.
class TouchDecoder {
public:
    static constexpr quint32 touchReportID = 7;
    static constexpr int maxX = 16383;
    static constexpr int maxY = 9599;

    std::optional<TouchSample> decode(quint32 reportID, std::span<const quint8> bytes);

    // The finger-down position, absent while no finger is down.
    std::optional<QPointF> previous() const { return m_previous; }
    void reset() { m_previous.reset(); }

private:
    std::optional<QPointF> m_previous;
};

} // namespace tavlora
