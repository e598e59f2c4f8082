#include "platform/linux/HidReportDescriptor.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A touch report 7 (tip bit, 7 padding bits, 16-bit X and Y, one byte) and
// a 64-byte vendor input report 9 behind a push/pop pair.
const QByteArray touchAndVendor = bytes({
    0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01,        // digitizer, touch screen, collection
    0x85, 0x07,                                // report id 7
    0x75, 0x01, 0x95, 0x01, 0x81, 0x02,        // 1 bit tip
    0x95, 0x07, 0x81, 0x03,                    // 7 bits padding
    0x75, 0x10, 0x95, 0x02, 0x81, 0x02,        // X, Y: 2 x 16 bits
    0x75, 0x08, 0x95, 0x01, 0x81, 0x02,        // 1 byte
    0xA4,                                      // push
    0x85, 0x09, 0x75, 0x08, 0x96, 0x40, 0x00,  // report id 9, 64 x 8 bits (two-byte count)
    0x81, 0x02,
    0xB4,                                      // pop
    0x95, 0x01, 0x91, 0x02,                    // an output item does not count
    0xC0,                                      // end collection
});

TEST(HidReportDescriptor, LongestInputReportCountsTheIdByte)
{
    EXPECT_EQ(maxInputReportSize(touchAndVendor), 65);
    EXPECT_EQ(maxInputReportSize(touchAndVendor.left(30)), 7);   // the touch report alone
}

TEST(HidReportDescriptor, WithoutReportIdsThereIsNoIdByte)
{
    EXPECT_EQ(maxInputReportSize(bytes({0x75, 0x08, 0x95, 0x03, 0x81, 0x02})), 3);
}

TEST(HidReportDescriptor, HugeSizesSaturateInsteadOfOverflowing)
{
    // Report size and count of 0xFFFFFFFF, twice: a large positive size, never a wrapped one.
    const QByteArray huge = bytes({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02});
    const std::optional<qint64> size = maxInputReportSize(huge);
    ASSERT_TRUE(size.has_value());
    EXPECT_GT(*size, 16384);
}

TEST(HidReportDescriptor, MalformedOrEmptyGivesNothing)
{
    EXPECT_EQ(maxInputReportSize({}), std::nullopt);
    EXPECT_EQ(maxInputReportSize(bytes({0x75, 0x08, 0x96, 0x03})), std::nullopt);   // truncated item
    EXPECT_EQ(maxInputReportSize(bytes({0xB4})), std::nullopt);                     // pop without push
    EXPECT_EQ(maxInputReportSize(bytes({0xFE, 0x10, 0x00, 0x01})), std::nullopt);   // truncated long item
    EXPECT_EQ(maxInputReportSize(bytes({0x75, 0x08, 0x95, 0x03, 0x91, 0x02})), std::nullopt);   // output only
}

} // namespace
