#pragma once

#include <QByteArrayView>

#include <optional>

namespace tavlora {

// The longest input report a HID report descriptor defines, in bytes as
// hidraw delivers it (the report id byte included when ids are used).
// Absent when the descriptor is malformed or defines no input report.
std::optional<qint64> maxInputReportSize(QByteArrayView descriptor);

} // namespace tavlora
