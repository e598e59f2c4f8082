/*
 * Tests VornTheme's QColor bridge: hex text round-trips through QColor, unparsable text gives the
 * default #edf0e6, and an invalid QColor gives no hex.
 */
#include "model/ui/ThemeColors.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(VornThemeColors, QtColourRoundTrip)
{
    for (const char *text : {"#adebbf", "#ffc26e", "#99c9ff", "#edf0e6"})
        EXPECT_EQ(VornTheme::hex(VornTheme::qColor(QString(text))), QString(text));
    EXPECT_EQ(VornTheme::qColor(QString("not a colour")), VornTheme::qColor(QString("#edf0e6")));
}

TEST(VornThemeColors, ConvertsClampsAndRejects)
{
    // Out-of-range channels are clamped and alpha is dropped.
    EXPECT_EQ(VornTheme::hex(QColor::fromRgbF(1.2f, -0.1f, 0.0f, 0.5f)), QString("#ff0000"));
    EXPECT_EQ(VornTheme::hex(QColor::fromHsv(120, 255, 255)), QString("#00ff00"));
    EXPECT_EQ(VornTheme::hex(QColor()), std::nullopt);
}
