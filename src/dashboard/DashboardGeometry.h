#pragma once

#include "model/Models.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <Qt>

namespace tavlora {

// Fixed measures of the dashboard, in canvas points unless noted.
struct DashboardMetrics {
    static constexpr double canvasLongSide = 1920;
    static constexpr double canvasShortSide = 540;
    static constexpr double paddingLeftRight = 14;
    static constexpr double paddingTopBottom = 12;
    static constexpr double widgetInset = 7;          // on every side of a section
    static constexpr double widgetGap = 2 * widgetInset;
    static constexpr double cornerRadius = 22;        // every widget tile
    static constexpr double dropOutlineWidth = 3;     // drawn in the accent colour while a drop hovers
};

// Page dots and toast, in window points (not scaled with the canvas).
struct PageIndicatorMetrics {
    static constexpr double dotDiameter = 7;
    static constexpr double dotSpacing = 9;
    static constexpr double paddingLeftRight = 15;
    static constexpr double paddingTopBottom = 10;
    static constexpr double bottomSpace = 20;
    static constexpr double currentDotOpacity = 1.0;
    static constexpr double otherDotOpacity = 0.3;
};

struct ToastMetrics {
    static constexpr int fontPointSize = 15;          // medium weight
    static constexpr double padding = 16;
    static constexpr double bottomSpace = 26;
    static constexpr double sideMargin = 16;          // least space to the window's edges
};

// The reference size of a page: 1920 x 540 horizontal, 540 x 1920 vertical.
QSizeF canvasSize(Qt::Orientation orientation);

// The canvas less its padding: 1892 x 516 horizontal, 512 x 1896 vertical.
QSizeF sectionAreaSize(Qt::Orientation orientation);

// The uniform scale that fits the canvas into the window.
double canvasScale(const QSizeF &window, const QSizeF &canvas);

// Where the scaled canvas lies in the window: as large as fits, centred.
QRectF canvasRectInWindow(const QSizeF &window, const QSizeF &canvas);

// A window point in canvas points (inverse of the scaling above).
QPointF windowToCanvas(const QPointF &windowPoint, const QSizeF &window, const QSizeF &canvas);

// The frame of a section's widget on the canvas: the section's fractions of
// the section area, offset by the padding, shrunk by the inset.
QRectF widgetFrameOnCanvas(const QRectF &sectionFractions, Qt::Orientation orientation);

// That frame in window pixels on a canvas scaled by s and placed at
// canvasInWindow: edges rounded, not origin and size, so gaps stay even.
QRect widgetRectInWindow(const QRectF &frameOnCanvas, const QRectF &canvasInWindow, double s);

// The capsule of the page dots for pageCount dots, centred at the bottom.
QRectF pageIndicatorFrame(const QSizeF &window, int pageCount);

// The centre of dot i inside the window.
QPointF pageDotCentre(const QSizeF &window, int pageCount, int index);

// One opacity per shown page: full for the current page, 0.3 for the others.
QList<double> pageDotOpacities(const QList<Board> &pages, Board current);

// "Page n of count", n the current board's number among all eight boards.
QString pageIndicatorLabel(Board current, int shownPageCount);

// The toast's capsule for text of the given size, centred at the bottom.
QRectF toastFrame(const QSizeF &window, const QSizeF &textSize);

// The widest the toast's text may be: longer text wraps within it.
double toastTextWidth(const QSizeF &window);

} // namespace tavlora
