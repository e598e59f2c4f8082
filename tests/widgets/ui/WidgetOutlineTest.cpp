#include "model/Theme.h"
#include "model/ui/ThemeColors.h"
#include "support/Screenshots.h"
#include "widgets/ui/WidgetOutline.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavlora {
namespace {

QImage background(QSize size)
{
    // Not flat, so a piece copied to the wrong place shows.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return image;
}

// The corners outside the shape filled and the line drawn whole, straight
// onto the page.
QImage strokedWhole(QSize size, qreal scale)
{
    QImage image = background(size);
    QPainter painter(&image);
    const QRect area(QPoint(), size);
    for (const QRect &corner : widgetCornersOutside(area, scale))
        painter.fillRect(corner, VornTheme::qColor(VornTheme::background));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(VornTheme::qColor(VornTheme::line), scale));
    const qreal half = scale / 2;
    painter.drawPath(widgetRoundedShape(QRectF(QPointF(), QSizeF(size)).adjusted(half, half, -half, -half), scale));
    return image;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max(largest, test::channelDistance(a.pixel(x, y), b.pixel(x, y)));
        }
    }
    return largest;
}

TEST(WidgetOutline, PiecesDrawTheSameAsTheWholeShape)
{
    struct Case {
        QSize size;
        qreal scale;
    };
    // Preview and full-screen sizes, an odd size, and one smaller than
    // its corners.
    const Case cases[] = {
        {{266, 225}, 0.625}, {{426, 360}, 1.0}, {{853, 360}, 1.0}, {{301, 147}, 0.7}, {{30, 20}, 1.0},
    };
    for (const Case &c : cases) {
        WidgetOutline outline(nullptr);
        outline.resize(c.size);
        outline.setScale(c.scale);
        QImage drawn = background(c.size);
        outline.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage expected = strokedWhole(c.size, c.scale);
        EXPECT_LE(largestDifference(drawn, expected), 1) << c.size.width() << "x" << c.size.height() << " at "
                                                         << c.scale;
        // Drawn at all: the line differs from the page under it.
        EXPECT_GT(largestDifference(drawn, background(c.size)), 3) << c.size.width() << "x" << c.size.height();
    }
}

// What shows outside the rounded shape is the dashboard, not the page: each
// corner pixel is covered, the middle is left alone.
TEST(WidgetOutline, CoversTheCornersOutsideTheShape)
{
    const QSize size(266, 225);
    WidgetOutline outline(nullptr);
    outline.resize(size);
    outline.setScale(0.625);
    const QImage page = background(size);
    QImage drawn = page;
    outline.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb dashboard = VornTheme::qColor(VornTheme::background).rgb();
    for (const QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                                QPoint(size.width() - 1, size.height() - 1), QPoint(2, 2)})
        EXPECT_LE(test::channelDistance(drawn.pixel(corner), dashboard), 1) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(133, 112), QPoint(10, 10), QPoint(133, 3)})
        EXPECT_EQ(drawn.pixel(inside), page.pixel(inside)) << inside.x() << "," << inside.y();
}

TEST(WidgetOutline, FollowsNewSizesAndScales)
{
    WidgetOutline outline(nullptr);
    outline.resize(200, 100);
    outline.setScale(1);
    QImage first = background(outline.size());
    outline.render(&first, QPoint(), QRegion(), QWidget::DrawChildren);

    outline.resize(320, 180);
    outline.setScale(0.8);
    QImage second = background(outline.size());
    outline.render(&second, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_LE(largestDifference(second, strokedWhole(QSize(320, 180), 0.8)), 1);
}

} // namespace
} // namespace tavlora
