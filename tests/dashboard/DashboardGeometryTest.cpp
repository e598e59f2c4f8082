/*
 * Pins the dashboard's layout arithmetic to fixed numbers: canvas and section-area sizes per
 * orientation, how the canvas is scaled to fit a window and centred, where widget frames sit on
 * the canvas and in window pixels, and where the page dots and toast go. Any change to an inset,
 * gap or rounding rule shows up as a mismatch here.
 */
#include "dashboard/DashboardGeometry.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(DashboardGeometry, CanvasAndSectionAreaPerOrientation)
{
    // The section area leaves 14 points on each side and 12 above and below in both orientations:
    // 1920 - 1892 = 540 - 512 = 28, and 540 - 516 = 1920 - 1896 = 24.
    EXPECT_EQ(canvasSize(Qt::Horizontal), QSizeF(1920, 540));
    EXPECT_EQ(canvasSize(Qt::Vertical), QSizeF(540, 1920));
    EXPECT_EQ(sectionAreaSize(Qt::Horizontal), QSizeF(1892, 516));
    EXPECT_EQ(sectionAreaSize(Qt::Vertical), QSizeF(512, 1896));
}

TEST(DashboardGeometry, CanvasScalesToFitAndIsCentred)
{
    const struct {
        const char *what;
        QSizeF window;
        Qt::Orientation orientation;
        double scale;
        QRectF rect;
    } cases[] = {
        {"bars above and below", {1920, 1080}, Qt::Horizontal, 1.0, {0, 270, 1920, 540}},
        {"fills exactly", {960, 270}, Qt::Horizontal, 0.5, {0, 0, 960, 270}},
        {"vertical in a wide window", {1920, 540}, Qt::Vertical, 0.28125,
         {(1920 - 151.875) / 2, 0, 151.875, 540}},
    };
    for (const auto &c : cases) {
        const QSizeF canvas = canvasSize(c.orientation);
        EXPECT_DOUBLE_EQ(canvasScale(c.window, canvas), c.scale) << c.what;
        EXPECT_EQ(canvasRectInWindow(c.window, canvas), c.rect) << c.what;
    }
    // Window points map back onto the canvas.
    EXPECT_EQ(windowToCanvas(QPointF(0, 270), {1920, 1080}, canvasSize(Qt::Horizontal)), QPointF(0, 0));
    // At scale 0.5 with no offset, window point (480, 135) doubles to the canvas's far corner.
    EXPECT_EQ(windowToCanvas(QPointF(480, 135), {960, 270}, canvasSize(Qt::Horizontal)), QPointF(960, 270));
}

TEST(DashboardGeometry, WidgetFramesLeaveInsetsAndGaps)
{
    const QRectF left = widgetFrameOnCanvas(QRectF(0, 0, 0.5, 1), Qt::Horizontal);
    // Each frame is its share of the section area shrunk by 7 points per side: 14 + 7 = 21 across,
    // 12 + 7 = 19 down, half of 1892 less 14 is 932 wide, and 516 less 14 is 502 high.
    EXPECT_EQ(left, QRectF(21, 19, 932, 502));
    const QRectF right = widgetFrameOnCanvas(QRectF(0.5, 0, 0.5, 1), Qt::Horizontal);
    // Two 7-point margins meet as a 14-point gap, and the right frame ends 7 points inside the
    // 14-point inset.
    EXPECT_DOUBLE_EQ(right.left() - left.right(), 14);
    EXPECT_DOUBLE_EQ(right.right(), 1920 - 21);

    // The vertical frame uses the vertical section area.
    EXPECT_EQ(widgetFrameOnCanvas(QRectF(0, 0, 1, 0.5), Qt::Vertical), QRectF(21, 19, 498, 934));
}

// On the display (scale 4/3) the widgets' edges are rounded one by one, so
// the 14-point gap between two halves is 18 whole pixels.
TEST(DashboardGeometry, WidgetRectsInTheWindowRoundEdgesSoGapsStayEven)
{
    const QSizeF window(2560, 720);
    const QSizeF canvas = canvasSize(Qt::Horizontal);
    const QRectF placed = canvasRectInWindow(window, canvas);
    const double s = canvasScale(window, canvas);
    const QRect left = widgetRectInWindow(widgetFrameOnCanvas(QRectF(0, 0, 0.5, 1), Qt::Horizontal), placed, s);
    const QRect right = widgetRectInWindow(widgetFrameOnCanvas(QRectF(0.5, 0, 0.5, 1), Qt::Horizontal), placed, s);
    // At 4/3 the left frame's edges land at 28, 25.33, 1270.67 and 694.67 and are each rounded;
    // QRect's inclusive corner sits one short of the rounded right and bottom edges.
    EXPECT_EQ(left, QRect(QPoint(28, 25), QPoint(1270, 694)));
    // The right frame starts at 967 x 4/3 = 1289.33, rounded to 1289, and 1289 - 1271 = 18, where
    // scaling the gap alone would give 18.67.
    EXPECT_EQ(right.left() - left.right() - 1, 18);
    EXPECT_EQ(right.top(), left.top());
    EXPECT_EQ(right.bottom(), left.bottom());
}

TEST(DashboardGeometry, PageDotsSitAboveTheBottomEdge)
{
    const QSizeF window(1920, 540);
    const QRectF capsule = pageIndicatorFrame(window, 3);
    // Three 7-point dots, two 9-point gaps, 15 each side; 7 + 2 x 10 high.
    EXPECT_EQ(capsule.size(), QSizeF(3 * 7 + 2 * 9 + 30, 27));
    EXPECT_DOUBLE_EQ(capsule.bottom(), 540 - 20);
    EXPECT_DOUBLE_EQ(capsule.center().x(), 960);
    // The first dot's centre is the 15-point side padding plus half a 7-point dot from the
    // capsule's left; neighbouring dots sit 7 + 9 = 16 apart.
    EXPECT_EQ(pageDotCentre(window, 3, 0), QPointF(capsule.left() + 15 + 3.5, capsule.center().y()));
    EXPECT_DOUBLE_EQ(pageDotCentre(window, 3, 2).x() - pageDotCentre(window, 3, 1).x(), 16);
}

TEST(DashboardGeometry, PageDotOpacitiesAndLabel)
{
    const QList<Board> pages = {Board::overview, Board::focus, Board::system};
    // Only the current board's dot is fully opaque; every other shown board gets 0.3.
    EXPECT_EQ(pageDotOpacities(pages, Board::system), QList<double>({0.3, 0.3, 1.0}));
    EXPECT_EQ(pageIndicatorLabel(Board::system, 3), "Page 3 of 3");
    // The number is the board's place among all eight, not among those shown.
    EXPECT_EQ(pageIndicatorLabel(Board::page5, 5), "Page 5 of 5");
    EXPECT_EQ(pageIndicatorLabel(Board::overview, 8), "Page 1 of 8");
}

TEST(DashboardGeometry, ToastSitsAboveThePageDots)
{
    const QSizeF window(1920, 540);
    const QRectF toast = toastFrame(window, QSizeF(200, 18));
    // The 200 by 18 content gains 16 on each side in both directions, making 232 by 50.
    EXPECT_EQ(toast.size(), QSizeF(232, 50));
    EXPECT_DOUBLE_EQ(toast.bottom(), 540 - 26);
    EXPECT_DOUBLE_EQ(toast.center().x(), 960);
}
