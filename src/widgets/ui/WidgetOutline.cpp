/*
 * Covers a web widget's corners outside its rounded shape with the background colour and strokes
 * the shape's outline, caching both as small pixmaps. setScale and resizeEvent only drop the
 * cache; paintEvent rebuilds it through drawPieces when it is empty or the device pixel ratio has
 * changed, then copies the pieces that touch the repainted region.
 */
#include "widgets/ui/WidgetOutline.h"

#include "model/Theme.h"
#include "model/ui/ThemeColors.h"

#include <QPaintEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace tavlora {

namespace {

// In canvas points; at scale 0.5 the radius is 11 pixels.
constexpr qreal cornerRadius = 22;
constexpr int sidePieceRows = 32;

} // namespace

QPainterPath widgetRoundedShape(const QRectF &rect, qreal scale)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius * scale, cornerRadius * scale);
    return path;
}

QRegion widgetCornersOutside(const QRect &rect, qreal scale)
{
    // The path is flattened to an integer polygon, so the region is exact to whole pixels;
    // subtracting it from the full rectangle leaves just the four corners.
    return QRegion(rect) - QRegion(widgetRoundedShape(QRectF(rect), scale).toFillPolygon().toPolygon());
}

WidgetOutline::WidgetOutline(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through to the page underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void WidgetOutline::setScale(qreal scale)
{
    m_scale = scale;
    m_pieces.clear();
    update();
}

void WidgetOutline::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pieces.clear();
}

void WidgetOutline::drawPieces()
{
    m_pieces.clear();
    // Kept so paintEvent can tell when the widget moves to a screen of a different pixel density.
    m_piecesRatio = devicePixelRatioF();
    const int w = width();
    const int h = height();
    // A zero-sized widget gets no pieces, so every paint retries until it has a size.
    if (w <= 0 || h <= 0)
        return;
    const qreal lineWidth = m_scale;
    const qreal half = lineWidth / 2;
    // Inset by half the line width so the whole stroke stays inside the widget.
    const QPainterPath line = widgetRoundedShape(QRectF(rect()).adjusted(half, half, -half, -half), m_scale);
    // The corners reach in by the radius, the straight edges by the line's
    // width; a pixel more for the smoothing.
    const int corner = std::min({qCeil(cornerRadius * m_scale + lineWidth) + 1, w / 2, h / 2});
    // At scale 1 the corner is ceil(22 + 1) + 1 = 24 pixels, capped at half the width and height,
    // and the edge is ceil(1) + 1 = 2.
    const int edge = std::min(qCeil(lineWidth) + 1, corner);
    std::vector<QRect> areas = {
        {0, 0, corner, corner},
        {w - corner, 0, corner, corner},
        {0, h - corner, corner, corner},
        {w - corner, h - corner, corner, corner},
        {corner, 0, w - 2 * corner, edge},
        {corner, h - edge, w - 2 * corner, edge},
    };
    // The sides in short pieces: through the rounded mask the web widget
    // has, Qt's raster engine copies a picture row by row, and hands one
    // of many rows to its thread pool.
    for (int top = corner; top < h - corner; top += sidePieceRows) {
        // The last piece is shortened: with height 100 and corner 24, pieces start at 24 and 56
        // and are 32 and 20 rows tall.
        const int rows = std::min(sidePieceRows, h - corner - top);
        areas.emplace_back(0, top, edge, rows);
        areas.emplace_back(w - edge, top, edge, rows);
    }
    const QPen pen(VornTheme::qColor(VornTheme::line), lineWidth);
    const QRegion outside = widgetCornersOutside(rect(), m_scale);
    const QColor background = VornTheme::qColor(VornTheme::background);
    for (const QRect &area : areas) {
        // The top and bottom strips are empty when the corners already meet at half the width.
        if (area.isEmpty())
            continue;
        // Sized in device pixels and tagged with the ratio so it draws at its logical size without
        // blurring.
        QPixmap picture(area.size() * m_piecesRatio);
        picture.setDevicePixelRatio(m_piecesRatio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        // Every piece is painted in widget coordinates; the pixmap's bounds cut the shared path
        // down to its own area.
        painter.translate(-area.topLeft());
        for (const QRect &covered : outside.intersected(area))
            painter.fillRect(covered, background);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        painter.drawPath(line);
        painter.end();
        m_pieces.push_back({area, picture});
    }
}

void WidgetOutline::paintEvent(QPaintEvent *event)
{
    // Rebuilt when the cache was dropped or the screen's ratio changed since it was drawn.
    if (m_pieces.empty() || !qFuzzyCompare(m_piecesRatio, devicePixelRatioF()))
        drawPieces();
    QPainter painter(this);
    for (const Piece &piece : m_pieces) {
        if (event->region().intersects(piece.area))
            painter.drawPixmap(piece.area.topLeft(), piece.picture);
    }
}

} // namespace tavlora
