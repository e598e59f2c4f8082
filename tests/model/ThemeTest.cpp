/*
 * Tests the conversions between hex text and ThemeColor, a few fixed theme colours, and how
 * WidgetLayout::widths shares a row's width among its entries.
 */
#include "model/Theme.h"
#include "model/WidgetLayout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavlora;

TEST(VornTheme, HexRoundTrip)
{
    for (const char *hex : {"#adebbf", "#ffc26e", "#99c9ff", "#edf0e6", "#000000", "#ffffff"})
        EXPECT_EQ(VornTheme::hex(VornTheme::color(hex)), QString(hex));
    // Upper-case input is accepted, and hex writes it back in lower case.
    EXPECT_EQ(VornTheme::hex(VornTheme::color("#ADEBBF")), QString("#adebbf"));
    const ThemeColor c = VornTheme::color("#ff8000");
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    // Each channel is its byte over 255, so 0x80 gives 128/255.
    EXPECT_DOUBLE_EQ(c.green, 128 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 0.0);
    EXPECT_DOUBLE_EQ(c.alpha, 1.0);
}

TEST(VornTheme, HexClampsAndIgnoresOpacity)
{
    // Channels are clamped to 0..1 before rounding, 0.5 becomes 0x80, and alpha does not change
    // the text.
    EXPECT_EQ(VornTheme::hex({1.2, -0.1, 0.5, 0.5}), QString("#ff0080"));
    EXPECT_EQ(VornTheme::hex({1.2, -0.1, 0.5, 1}), QString("#ff0080"));
    // A NaN channel gives no text at all.
    EXPECT_EQ(VornTheme::hex({std::numeric_limits<double>::quiet_NaN(), 0, 0, 1}), std::nullopt);
}

TEST(VornTheme, MalformedTextTakesTheDefaultPrimary)
{
    const ThemeColor fallback = VornTheme::color("#edf0e6");
    // Any text other than "#" and exactly six hex digits falls back to #edf0e6, including signs,
    // spaces and a trailing newline.
    for (const char *text : {"", "#", "edf0e6", "#edf0e", "#edf0e6f", "#gggggg", "#-12345", "#+12345", "# 12345", "#edf0e6\n"})
        EXPECT_EQ(VornTheme::color(text), fallback) << text;
}

TEST(VornTheme, FixedColours)
{
    EXPECT_EQ(VornTheme::hex(VornTheme::background), QString("#0c0e0f"));
    EXPECT_DOUBLE_EQ(VornTheme::line.alpha, 0.08);
    EXPECT_DOUBLE_EQ(VornTheme::text.green, 0.94);
}

TEST(WidgetLayout, Widths)
{
    using W = QList<std::optional<double>>;
    struct Case {
        const char *name;
        W preferred;
        double available, spacing;
        QList<double> expected;
    };
    // For three entries, each flexible one counts as 220, so the wanted 800+220+220=1240 is scaled
    // to the 980 left after two 10-point gaps; for 100 and 300 in 810, the 800 left doubles them.
    const Case cases[] = {
        {"two flexible", {std::nullopt, std::nullopt}, 1000, 10, {495, 495}},
        {"one fixed, one flexible", {300, std::nullopt}, 1000, 10, {300, 690}},
        {"flexible floor of 220, scaled down", {800, std::nullopt, std::nullopt}, 1000, 10,
         {980 * 800 / 1240.0, 980 * 220 / 1240.0, 980 * 220 / 1240.0}},
        {"all zero", {0, 0}, 1000, 10, {495, 495}},
        {"fixed widths scaled up", {100, 300}, 810, 10, {200, 600}},
        {"no room", {std::nullopt, 100}, 5, 10, {0, 0}},
        {"none", {}, 1000, 10, {}},
        {"store's row", {std::nullopt}, 1892, 14, {1892}},
    };
    for (const Case &c : cases) {
        const QList<double> widths = WidgetLayout::widths(c.preferred, c.available, c.spacing);
        ASSERT_EQ(widths.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.name << " entry " << i;
    }
}
