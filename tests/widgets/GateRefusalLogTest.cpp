/*
 * Checks that a refused widget request logs one warning naming the widget, the target cut to its
 * first 300 characters with a count of the rest, and the reason.
 */
#include "widgets/GateRefusalLog.h"

#include "support/ManualTime.h"
#include "support/MessageCapture.h"

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

// A made-up target of 15,000 bytes gives a line of a few hundred.
TEST(GateRefusalLog, ALongTargetIsCut)
{
    ManualTime time;
    GateRefusalLog log({}, time);
    MessageCapture capture;
    // The target is 15,000 letters plus five characters (escape, colon and port), 15,005 in all;
    // keeping 300 leaves the 14,705 counted, and the escape and port never reach the log.
    log.add(QStringLiteral("weather"), QString(15'000, u'a') + QStringLiteral("\x1b:443"), "not declared");
    EXPECT_EQ(capture.warnings(), QStringList{QStringLiteral("Network gate: refused widget weather to ")
                                              + QString(300, u'a')
                                              + QStringLiteral("… (14705 more characters) (not declared)")});
}
