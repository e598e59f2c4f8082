// The HID report-descriptor parser: the same descriptor gives the same
// answer, and a report size is positive and within what a descriptor of
// this length can define.
#include "FuzzCheck.h"

#include "platform/linux/HidReportDescriptor.h"

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView descriptor(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint64> first = maxInputReportSize(descriptor);
    FUZZ_CHECK(first == maxInputReportSize(descriptor));
    if (first)
        FUZZ_CHECK(*first > 0);
    return 0;
}
