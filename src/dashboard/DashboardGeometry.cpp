/*
 * Converts between the fixed reference canvas and window pixels, and places the page dots and the
 * toast in window points. Widget frames go from section fractions to canvas points through
 * widgetFrameOnCanvas. They then go to window pixels through widgetRectInWindow, using the scale
 * and offset from canvasRectInWindow. windowToCanvas reverses that scaling for input. The
 * functions keep no state and share only the metric constants.
 */
#include "dashboard/DashboardGeometry.h"

#include <algorithm>

namespace tavlora {

QSizeF canvasSize(Qt::Orientation orientation)
{
    using M = DashboardMetrics;
    return orientation == Qt::Horizontal ? QSizeF(M::canvasLongSide, M::canvasShortSide)
                                         : QSizeF(M::canvasShortSide, M::canvasLongSide);
}

QSizeF sectionAreaSize(Qt::Orientation orientation)
{
    using M = DashboardMetrics;
    const QSizeF canvas = canvasSize(orientation);
    return {canvas.width() - 2 * M::paddingLeftRight, canvas.height() - 2 * M::paddingTopBottom};
}

double canvasScale(const QSizeF &window, const QSizeF &canvas)
{
    // The smaller ratio keeps the whole canvas visible. For example, a 1280 x 720 window and a
    // 1920 x 540 canvas give min(0.667, 1.333) = 0.667.
    return std::min(window.width() / canvas.width(), window.height() / canvas.height());
}

QRectF canvasRectInWindow(const QSizeF &window, const QSizeF &canvas)
{
    const double s = canvasScale(window, canvas);
    const QSizeF scaled = canvas * s;
    // With that scale the canvas becomes 1280 x 360 and is centred at y (720 - 360) / 2 = 180.
    return {QPointF((window.width() - scaled.width()) / 2, (window.height() - scaled.height()) / 2), scaled};
}

QPointF windowToCanvas(const QPointF &windowPoint, const QSizeF &window, const QSizeF &canvas)
{
    const QRectF rect = canvasRectInWindow(window, canvas);
    const double s = canvasScale(window, canvas);
    // Subtracting the centring offset before dividing inverts canvasRectInWindow. Window points
    // outside the canvas map to negative or beyond-canvas coordinates.
    return (windowPoint - rect.topLeft()) / s;
}

QRectF widgetFrameOnCanvas(const QRectF &f, Qt::Orientation orientation)
{
    using M = DashboardMetrics;
    const QSizeF area = sectionAreaSize(orientation);
    // For example, horizontal fractions (0.5, 0, 0.5, 1) give a section at (14 + 946, 12) of 946 x
    // 516. The inset then shrinks it to a 932 x 502 frame at (967, 19).
    const QRectF section(M::paddingLeftRight + f.x() * area.width(), M::paddingTopBottom + f.y() * area.height(),
                         f.width() * area.width(), f.height() * area.height());
    return section.adjusted(M::widgetInset, M::widgetInset, -M::widgetInset, -M::widgetInset);
}

QRect widgetRectInWindow(const QRectF &frameOnCanvas, const QRectF &canvasInWindow, double s)
{
    const QRectF scaled(canvasInWindow.topLeft() + frameOnCanvas.topLeft() * s, frameOnCanvas.size() * s);
    // Rounding both edges lets neighbouring widgets meet at the same rounded boundary. The -1
    // turns the exclusive edge into QRect's inclusive right and bottom.
    return QRect(QPoint(qRound(scaled.left()), qRound(scaled.top())),
                 QPoint(qRound(scaled.right()) - 1, qRound(scaled.bottom()) - 1));
}

QRectF pageIndicatorFrame(const QSizeF &window, int pageCount)
{
    using M = PageIndicatorMetrics;
    // A negative count is treated as no dots, which leaves a capsule of padding only.
    const int dots = std::max(pageCount, 0);
    // For example, three dots give a row of 3*7 + 2*9 = 39, inside a 69 x 27 capsule.
    const double row = dots * M::dotDiameter + std::max(dots - 1, 0) * M::dotSpacing;
    const QSizeF size(row + 2 * M::paddingLeftRight, M::dotDiameter + 2 * M::paddingTopBottom);
    return {QPointF((window.width() - size.width()) / 2, window.height() - M::bottomSpace - size.height()), size};
}

QPointF pageDotCentre(const QSizeF &window, int pageCount, int index)
{
    using M = PageIndicatorMetrics;
    const QRectF capsule = pageIndicatorFrame(window, pageCount);
    // The first dot's centre is 15 + 3.5 points in from the capsule's left, and each further dot
    // sits 16 points to the right.
    return {capsule.left() + M::paddingLeftRight + index * (M::dotDiameter + M::dotSpacing) + M::dotDiameter / 2,
            capsule.center().y()};
}

QList<double> pageDotOpacities(const QList<Board> &pages, Board current)
{
    QList<double> opacities;
    for (Board page : pages)
        opacities << (page == current ? PageIndicatorMetrics::currentDotOpacity : PageIndicatorMetrics::otherDotOpacity);
    return opacities;
}

QString pageIndicatorLabel(Board current, int shownPageCount)
{
    return QStringLiteral("Page %1 of %2").arg(pageNumber(current)).arg(shownPageCount);
}

QRectF toastFrame(const QSizeF &window, const QSizeF &textSize)
{
    using M = ToastMetrics;
    // The capsule is the text plus 16 points on each side, with its bottom 26 points above the
    // window's bottom.
    const QSizeF size(textSize.width() + 2 * M::padding, textSize.height() + 2 * M::padding);
    return {QPointF((window.width() - size.width()) / 2, window.height() - M::bottomSpace - size.height()), size};
}

double toastTextWidth(const QSizeF &window)
{
    using M = ToastMetrics;
    // For example, a 1280-wide window leaves 1280 - 32 - 32 = 1216 for text. The floor of 1 keeps
    // the wrapping width positive in tiny windows.
    return std::max(1.0, window.width() - 2 * M::sideMargin - 2 * M::padding);
}

} // namespace tavlora
