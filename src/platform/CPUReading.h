#pragma once

#include <QtGlobal>

#include <optional>

namespace tavlora {

// Cumulative processor tick counters; not stored.
struct CPUReading {
    quint64 user = 0;
    quint64 system = 0;
    quint64 idle = 0;
    quint64 nice = 0;

    // Busy share in percent between two readings, or none when a counter
    // went back or nothing elapsed.
    static std::optional<double> utilization(const CPUReading &previous, const CPUReading &current);

    bool operator==(const CPUReading &) const = default;
};

} // namespace tavlora
