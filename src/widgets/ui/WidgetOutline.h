#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <vector>

namespace tavlora {

// A web widget's rounded shape on the canvas. The radius is in canvas
// points, so it shrinks with the canvas like the container's own outline.
QPainterPath widgetRoundedShape(const QRectF &rect, qreal scale);

// The pixels of `rect` outside that shape: the corners a web widget hides.
QRegion widgetCornersOutside(const QRect &rect, qreal scale);

// The thin line around a web widget, above its page, and the corners
// outside its rounded shape, covered in the dashboard's background; lets
// every click through. The page under it draws a new frame on every push,
// and each frame repaints this too. So line and corners are drawn once, into
// small pictures of the corners and edges, and a repaint only copies those
// back: no path is filled again. (Qt's raster engine hands the filling of a
// long path, or a copy of many rows through a mask, to a thread pool; waking
// it for every frame of every widget cost more than the drawing. That is
// why the corners are covered here rather than cut by a mask on the page's
// widget: the page's picture then goes to the screen in one plain copy.)
class WidgetOutline final : public QWidget {
public:
    explicit WidgetOutline(QWidget *parent);

    void setScale(qreal scale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Piece {
        QRect area;
        QPixmap picture;
    };

    void drawPieces();

    qreal m_scale = 1;
    qreal m_piecesRatio = 0;
    std::vector<Piece> m_pieces;
};

} // namespace tavlora
