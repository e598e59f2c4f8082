/*
 * Checks an EdgeHIDReader against a scripted FakeHidDeviceBackend: which devices it attaches, how
 * large their report buffers are, which connection flags and touch samples it emits, and which
 * open and close calls reach the backend. The fixture hands the fake to the reader but keeps a raw
 * pointer to it, so tests can script hot-plug events and raw reports and read back the recorded
 * calls. Both reader callbacks append to vectors, so tests assert on ordered sequences.
 */
#include "touch/EdgeHIDReader.h"

#include "FakeHidDeviceBackend.h"

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::FakeHidDeviceBackend;
using tavlora::test::touchReport;
using Phase = TouchSample::Phase;

namespace {

class EdgeHIDReaderTest : public ::testing::Test {
protected:
    EdgeHIDReaderTest()
    {
        auto owned = std::make_unique<FakeHidDeviceBackend>();
        fake = owned.get();
        reader = std::make_unique<EdgeHIDReader>(std::move(owned));
        reader->onSample = [this](const TouchSample &s) { samples.push_back(s); };
        reader->onConnection = [this](bool connected) { connections.push_back(connected); };
    }

    FakeHidDeviceBackend *fake = nullptr;
    std::unique_ptr<EdgeHIDReader> reader;
    std::vector<TouchSample> samples;
    std::vector<bool> connections;
};

TEST_F(EdgeHIDReaderTest, OpensForTheEdgeAndAttachesPresentDevicesOnce)
{
    fake->present = {{QStringLiteral("a"), std::nullopt}};
    EXPECT_EQ(reader->start(), HidReturn::success);
    EXPECT_EQ(fake->lastMatch.vendorID, 0x27C0);
    EXPECT_EQ(fake->lastMatch.productID, 0x0859);
    // The hot-plug callback reports the same device again: still one buffer.
    fake->plug({QStringLiteral("a"), std::nullopt});
    // Attaching an id that is already known adds no second buffer and fires no second
    // onConnection.
    EXPECT_EQ(reader->attachedCount(), 1);
    EXPECT_EQ(connections, std::vector<bool>{true});
}

TEST_F(EdgeHIDReaderTest, BufferIsAtLeastSixtyFourBytes)
{
    fake->present = {{QStringLiteral("none"), std::nullopt},
                     {QStringLiteral("small"), 16},
                     {QStringLiteral("large"), 256},
                     {QStringLiteral("negative"), -5},
                     {QStringLiteral("absurd"), qint64(1) << 40}};
    ASSERT_EQ(reader->start(), HidReturn::success);
    // Sizes follow the present order: missing, 16 and -5 all give 64, 256 stays, and 2^40 is cut
    // to 16384, so each buffer ends up between 64 and 16384 bytes.
    EXPECT_EQ(reader->bufferSizes(), (QList<qsizetype>{64, 64, 256, 64, 16384}));
    EXPECT_EQ(fake->registered.value(QStringLiteral("large")).size, 256);
    // Zero-filled when created.
    const auto reg = fake->registered.value(QStringLiteral("large"));
    EXPECT_TRUE(std::all_of(reg.buffer, reg.buffer + reg.size, [](quint8 b) { return b == 0; }));
}

TEST_F(EdgeHIDReaderTest, RemovalReportsWhetherAnyDeviceRemains)
{
    ASSERT_EQ(reader->start(), HidReturn::success);
    fake->plug({QStringLiteral("a"), std::nullopt});
    fake->plug({QStringLiteral("b"), std::nullopt});
    fake->unplug(QStringLiteral("a"));
    fake->unplug(QStringLiteral("b"));
    fake->plug({QStringLiteral("a"), std::nullopt});
    // Unplugging a still reports true because b remains; unplugging b reports false; plugging a
    // back reports true.
    EXPECT_EQ(connections, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(reader->attachedCount(), 1);
}

TEST_F(EdgeHIDReaderTest, UnplugWithFingerDownGivesNoEndedAndNextTouchBegins)
{
    ASSERT_EQ(reader->start(), HidReturn::success);
    fake->plug({QStringLiteral("a"), std::nullopt});
    // touchReport builds report 7 with the touching flag in byte 1 and X and Y little-endian in
    // bytes 2 to 5.
    fake->deliver(QStringLiteral("a"), touchReport(true, 100, 100));
    fake->unplug(QStringLiteral("a"));
    fake->plug({QStringLiteral("a"), std::nullopt});
    fake->deliver(QStringLiteral("a"), touchReport(true, 200, 200));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].phase, Phase::began);
    // Unplug emits no ended sample and forgets the finger, so the next touch is began; its point
    // is raw X over 16383 and raw Y over 9599.
    EXPECT_EQ(samples[1], (TouchSample{Phase::began, QPointF(200 / 16383.0, 200 / 9599.0)}));
}

TEST_F(EdgeHIDReaderTest, FailedOpenClosesAndReturnsTheCode)
{
    fake->openCodes = {HidReturn::exclusiveAccess};
    fake->present = {{QStringLiteral("a"), std::nullopt}};
    EXPECT_EQ(reader->start(), HidReturn::exclusiveAccess);
    EXPECT_FALSE(reader->isOpen());
    // After a failed open the backend is closed again and the code is returned unchanged, with
    // nothing attached or reported.
    EXPECT_EQ(fake->calls, (QStringList{"open", "close"}));
    EXPECT_EQ(reader->attachedCount(), 0);
    EXPECT_TRUE(connections.empty());
}

TEST_F(EdgeHIDReaderTest, RestartClosesFirstAndStopWhenClosedDoesNothing)
{
    reader->stop();
    EXPECT_TRUE(fake->calls.isEmpty());
    ASSERT_EQ(reader->start(), HidReturn::success);
    ASSERT_EQ(reader->start(), HidReturn::success);
    // The second start closes the open backend before reopening; the earlier stop while closed
    // made no backend call.
    EXPECT_EQ(fake->calls, (QStringList{"open", "close", "open"}));
    reader->stop();
    reader->stop();
    EXPECT_EQ(fake->calls.count(QStringLiteral("close")), 2);
}

TEST_F(EdgeHIDReaderTest, StopForgetsFingerAndReportsNoDisconnection)
{
    fake->present = {{QStringLiteral("a"), std::nullopt}};
    ASSERT_EQ(reader->start(), HidReturn::success);
    fake->deliver(QStringLiteral("a"), touchReport(true, 5, 5));
    reader->stop();
    EXPECT_EQ(connections, std::vector<bool>{true});
    EXPECT_EQ(reader->attachedCount(), 0);
    ASSERT_EQ(reader->start(), HidReturn::success);
    fake->deliver(QStringLiteral("a"), touchReport(true, 6, 6));
    ASSERT_EQ(samples.size(), 2u);
    // Stop cleared the finger state, so a touching report after restart is began rather than
    // moved.
    EXPECT_EQ(samples[1].phase, Phase::began);
}

} // namespace
