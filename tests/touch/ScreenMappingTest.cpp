/*
 * Tests the screen helpers: touchScreenPoint maps a normalized touch position onto the pixel grid
 * of a screen frame under a rotation, touchScreen picks the screen flagged as the touch display,
 * and rectContains treats rectangles as half-open.
 */
#include "touch/ScreenMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavlora;

namespace {

struct MappingCase {
    const char *name;
    double rotation;
    QPointF normalized;
    QPointF expected;
};

} // namespace

// A 2560 × 720 screen at the origin; y grows downwards, so the top pixel
// row is y = 0 and the bottom one y = 719.
TEST(ScreenMapping, MapsEveryRotationOntoThePixelGrid)
{
    // The scale is width − 1 and height − 1, so 1 lands on the last pixel: 0.5 maps to 0.5 × 2559
    // = 1279.5 and 0.5 × 719 = 359.5.
    const QRectF frame(0, 0, 2560, 720);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked example for 90: the point (0.25, 0.75) gives u = 1 − 0.75 = 0.25 and v = 0.25, so the
    // result is (0.25 × 2559, 0.25 × 719). The rows also fix the rules: rotation is rounded to a
    // whole degree, only some angles rotate (89 and −90 do not), values are clamped after
    // rotation, and NaN counts as 0.
    const MappingCase cases[] = {
        {"top-left", 0, {0, 0}, {0, 0}},
        {"bottom-right", 0, {1, 1}, {2559, 719}},
        {"centre", 0, {0.5, 0.5}, {1279.5, 359.5}},
        {"90: top-right pixel", 90, {0, 0}, {2559, 0}},
        {"90: u = 1 - ny, v = nx", 90, {0.25, 0.75}, {0.25 * 2559, 0.25 * 719}},
        {"180", 180, {0.25, 0.75}, {0.75 * 2559, 0.25 * 719}},
        {"270: bottom-left pixel", 270, {0, 0}, {0, 719}},
        {"270: u = ny, v = 1 - nx", 270, {0.25, 0.75}, {0.75 * 2559, 0.75 * 719}},
        {"450 acts like 90", 450, {0, 0}, {2559, 0}},
        {"-90 acts like 0", -90, {0, 0}, {0, 0}},
        {"-270 acts like 0", -270, {0.25, 0.75}, {0.25 * 2559, 0.75 * 719}},
        {"89.5 rounds up to 90", 89.5, {0, 0}, {2559, 0}},
        {"89.4 rounds down to 89", 89.4, {0, 0}, {0, 0}},
        {"above 1 clamps onto the edge", 0, {1.02, 1.5}, {2559, 719}},
        {"below 0 clamps onto the edge", 0, {-0.01, -3}, {0, 0}},
        {"NaN counts as 0", 0, {nan, 0.5}, {0, 359.5}},
        {"clamped after rotation", 90, {-0.5, 2}, {0, 0}},
    };
    for (const auto &c : cases) {
        const QPointF p = touchScreenPoint(c.normalized, frame, c.rotation);
        EXPECT_DOUBLE_EQ(p.x(), c.expected.x()) << c.name;
        EXPECT_DOUBLE_EQ(p.y(), c.expected.y()) << c.name;
        // Because of the clamp and the width − 1 scale, no result leaves the frame, whatever the
        // input.
        EXPECT_TRUE(frame.contains(p)) << c.name;
    }
}

// The frame's top-left is added to the point; a frame narrower than one pixel has nothing to
// scale, so its origin is the only result.
TEST(ScreenMapping, HonoursTheFrameOriginAndDegenerateFrames)
{
    EXPECT_EQ(touchScreenPoint({1, 1}, QRectF(1920, -200, 2560, 720), 0), QPointF(1920 + 2559, -200 + 719));
    EXPECT_EQ(touchScreenPoint({0, 0}, QRectF(1920, -200, 2560, 720), 0), QPointF(1920, -200));
    // A frame narrower than one pixel keeps every point on its origin.
    EXPECT_EQ(touchScreenPoint({1, 1}, QRectF(10, 20, 0.5, 0), 0), QPointF(10, 20));
}

TEST(ScreenMapping, FindsTheTouchDisplayAmongTheScreens)
{
    // The third field marks the touch display; here it is the second screen, whose origin shifts
    // the mapped corner to (1920, 0).
    const QList<ScreenInfo> screens{{QRectF(0, 0, 1920, 1080), 0, false}, {QRectF(1920, 0, 2560, 720), 0, true}};
    const auto screen = touchScreen(screens);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->frame, QRectF(1920, 0, 2560, 720));
    EXPECT_EQ(touchScreenPoint({0, 0}, screen->frame, screen->rotation), QPointF(1920, 0));
    EXPECT_FALSE(touchScreen({{QRectF(0, 0, 1920, 1080), 0, false}}));
}

// Left and top edges are inside and right and bottom edges are outside; a rectangle of zero size
// contains no point, not even its own corner.
TEST(ScreenMapping, RectanglesExcludeTheirFarEdges)
{
    const QRectF r(10, 20, 100, 50);
    EXPECT_TRUE(rectContains(r, {10, 20}));
    EXPECT_TRUE(rectContains(r, {109.9, 69.9}));
    EXPECT_FALSE(rectContains(r, {110, 30}));
    EXPECT_FALSE(rectContains(r, {50, 70}));
    EXPECT_FALSE(rectContains(r, {9.9, 30}));
    EXPECT_FALSE(rectContains(QRectF(10, 10, 0, 0), {10, 10}));
}
