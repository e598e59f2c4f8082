/*
 * Tests TouchDecoder, which turns raw HID reports with ID 7 into touch samples whose coordinates
 * are divided by 16383 and 9599. The decoder keeps the previous position across calls. A first
 * touch gives began, a new position gives moved, a repeated one gives nothing, and a lift gives
 * ended at the last known position. Reports with another ID, a wrong first byte, too few bytes or
 * coordinates past those maxima give nothing and leave the finger state as it was.
 */
#include "touch/TouchDecoder.h"

#include "FakeHidDeviceBackend.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavlora;
using tavlora::test::touchReport;
using Phase = TouchSample::Phase;

namespace {

struct Report {
    quint32 reportID;
    QByteArray bytes;
    std::optional<TouchSample> expected;
};

struct DecoderCase {
    const char *name;
    std::vector<Report> reports;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const DecoderCase &c, std::ostream *os) { *os << c.name; }
};

// Wraps a phase and a point as an optional sample, to match what decode returns.
std::optional<TouchSample> sample(Phase phase, double x, double y)
{
    return TouchSample{phase, QPointF(x, y)};
}

// Takes its own copy of the bytes, so the report it came from stays intact while one byte is
// overwritten to build a malformed report.
QByteArray withByte(QByteArray bytes, int index, quint8 value)
{
    bytes[index] = char(value);
    return bytes;
}

class TouchDecoderTable : public ::testing::TestWithParam<DecoderCase> {};

// One decoder per case, so each case's reports are decoded in order and share its state.
TEST_P(TouchDecoderTable, GivesTheExpectedSampleForEachReport)
{
    TouchDecoder decoder;
    const auto &reports = GetParam().reports;
    for (size_t i = 0; i < reports.size(); ++i) {
        const auto &r = reports[i];
        // Views the report bytes as unsigned bytes, which is what decode takes.
        const auto bytes = std::span(reinterpret_cast<const quint8 *>(r.bytes.constData()), size_t(r.bytes.size()));
        EXPECT_EQ(decoder.decode(r.reportID, bytes), r.expected) << "report " << i;
    }
}

// A short name for "no sample", so the table rows stay readable.
const std::nullopt_t none = std::nullopt;

// The ended sample in the first case carries (1, 1), the last position, not the lifted report's
// (5, 5). The rows also show that 16384 or 9600 is out of range, that a 6-byte report is too short
// while a 64-byte one is fine, and that only the lowest bit of byte 1 tells whether a finger is
// down.
INSTANTIATE_TEST_SUITE_P(
    Reports, TouchDecoderTable,
    ::testing::Values(
        DecoderCase{"CornerToCornerThenLift",
                    {{7, touchReport(true, 0, 0), sample(Phase::began, 0, 0)},
                     {7, touchReport(true, 16383, 9599), sample(Phase::moved, 1, 1)},
                     {7, touchReport(false, 5, 5), sample(Phase::ended, 1, 1)}}},
        DecoderCase{"RepeatedPositionGivesNothing",
                    {{7, touchReport(true, 8191, 4800), sample(Phase::began, 8191 / 16383.0, 4800 / 9599.0)},
                     {7, touchReport(true, 8191, 4800), none}}},
        DecoderCase{"OutOfRangeWithoutFingerKeepsItUp",
                    {{7, touchReport(true, 16384, 10), none},
                     {7, touchReport(true, 100, 9600), none},
                     {7, touchReport(true, 100, 200), sample(Phase::began, 100 / 16383.0, 200 / 9599.0)}}},
        DecoderCase{"OutOfRangeWithFingerDownKeepsItDown",
                    {{7, touchReport(true, 10, 10), sample(Phase::began, 10 / 16383.0, 10 / 9599.0)},
                     {7, touchReport(true, 16384, 10), none},
                     {7, touchReport(true, 10, 9600), none},
                     {7, touchReport(true, 20, 10), sample(Phase::moved, 20 / 16383.0, 10 / 9599.0)}}},
        DecoderCase{"ByteThreeAboveSixtyThreeIsOutOfRange",
                    {{7, withByte(touchReport(true, 0, 0), 3, 64), none},
                     {7, withByte(touchReport(true, 0, 0), 3, 255), none}}},
        DecoderCase{"ShortOrForeignReportsGiveNothing",
                    {{7, touchReport(true, 10, 10, 6), none},
                     {7, withByte(touchReport(true, 10, 10), 0, 6), none},
                     {6, touchReport(true, 10, 10), none},
                     {7, QByteArray(), none},
                     {7, touchReport(true, 10, 10, 64), sample(Phase::began, 10 / 16383.0, 10 / 9599.0)}}},
        DecoderCase{"LiftWithoutFingerGivesNothing",
                    {{7, touchReport(false, 10, 10), none}}},
        DecoderCase{"OtherBitsOfByteOneAreIgnored",
                    {{7, withByte(touchReport(true, 10, 10), 1, 0xFF), sample(Phase::began, 10 / 16383.0, 10 / 9599.0)},
                     {7, withByte(touchReport(false, 10, 10), 1, 0xFE), sample(Phase::ended, 10 / 16383.0, 10 / 9599.0)},
                     {7, touchReport(true, 10, 10), sample(Phase::began, 10 / 16383.0, 10 / 9599.0)}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A 7-byte span is enough for the touch, while the 6-byte lift is ignored, so the finger stays
// down at (1/16383, 1/9599).
TEST(TouchDecoder, ShortReportDoesNotEndAFingerThatIsDown)
{
    TouchDecoder decoder;
    const QByteArray down = touchReport(true, 1, 1);
    decoder.decode(7, std::span(reinterpret_cast<const quint8 *>(down.constData()), 7));
    const QByteArray shortLift = touchReport(false, 0, 0, 6);
    EXPECT_EQ(decoder.decode(7, std::span(reinterpret_cast<const quint8 *>(shortLift.constData()), 6)), std::nullopt);
    ASSERT_TRUE(decoder.previous().has_value());
    EXPECT_EQ(*decoder.previous(), QPointF(1 / 16383.0, 1 / 9599.0));
}

} // namespace
