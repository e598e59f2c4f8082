// The HID report-descriptor parser: the same descriptor gives the same
// answer; a report exists only where the descriptor has an Input item, and
// its size is positive and at most what the parser's bit limit allows
// (2^40 bits, plus the report id byte); a long item, which defines nothing,
// appended to a descriptor that has a report leaves the answer as it was.
#include "FuzzCheck.h"

#include "platform/linux/HidReportDescriptor.h"

#include <algorithm>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView descriptor(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint64> first = maxInputReportSize(descriptor);
    FUZZ_CHECK(first == maxInputReportSize(descriptor));
    if (first) {
        FUZZ_CHECK(*first > 0);
        FUZZ_CHECK(*first <= (qint64(1) << 37) + 1);
        // Every Input item starts with one of these four bytes.
        FUZZ_CHECK(std::any_of(data, data + size, [](uint8_t byte) { return (byte & 0xFC) == 0x80; }));

        QByteArray extended(descriptor.data(), descriptor.size());
        extended.append("\xFE\x00\x00", 3);
        FUZZ_CHECK(maxInputReportSize(extended) == first);
    }
    return 0;
}
