#include "widgets/ui/WidgetPlaceholderView.h"

#include "app/ui/ThemeColors.h"
#include "widgets/DashboardGeometry.h"
#include "widgets/WidgetContainerLogic.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tavlora {

namespace {

// Text sizes of the system's headline and caption styles, in canvas points.
constexpr double headlineSize = 13;
constexpr double captionSize = 10;
constexpr double symbolSize = 18;

QFont scaledFont(double points, double scale, QFont::Weight weight)
{
    QFont font;
    // A scale small enough to round to zero still gives a 1-pixel font: 10 points at scale 0.04 is
    // 0.4, which rounds to 0 and is raised to 1.
    font.setPixelSize(std::max(1, qRound(points * scale)));   // canvas points are pixels at scale 1
    font.setWeight(weight);
    return font;
}

// A puzzle piece: a square with a knob on its top and right edges.
QPainterPath puzzlePiece(const QRectF &box)
{
    // The box is split into four units. The body takes 3×3 units at the lower left, which leaves
    // one unit above and to the right for knobs of radius 0.6 unit on the top and right edges. For
    // an 18-pixel box: unit 4.5, body 13.5 square, knob radius 2.7.
    const double unit = box.width() / 4;
    const QRectF body(box.left(), box.top() + unit, 3 * unit, 3 * unit);
    QPainterPath path;
    path.addRoundedRect(body, unit * 0.3, unit * 0.3);
    path.addEllipse(QPointF(body.center().x(), body.top()), unit * 0.6, unit * 0.6);
    path.addEllipse(QPointF(body.right(), body.center().y()), unit * 0.6, unit * 0.6);
    // The rect and the circles overlap, and the path's default odd-even fill would leave the
    // overlaps empty; simplified merges them into one outline.
    return path.simplified();
}

} // namespace

WidgetPlaceholderView::WidgetPlaceholderView(const WidgetKind &widget, const QColor &primary, QWidget *parent)
    : QWidget(parent), m_widget(widget), m_primary(primary)
{
    setAccessibleName(WidgetPlaceholder::title);
    setAccessibleDescription(WidgetPlaceholder::detail(widget));
}

void WidgetPlaceholderView::setScale(double scale)
{
    m_scale = scale;
    update();
}

void WidgetPlaceholderView::setPrimary(const QColor &primary)
{
    m_primary = primary;
    update();
}

void WidgetPlaceholderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = DashboardMetrics::cornerRadius * m_scale;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(tile, VornTheme::qColor(VornTheme::surface));
    painter.setClipPath(tile);

    const QFont headline = scaledFont(headlineSize, m_scale, QFont::Bold);
    const QFont caption = scaledFont(captionSize, m_scale, QFont::Normal);
    const double spacing = WidgetPlaceholder::spacing * m_scale;
    const double symbol = symbolSize * m_scale;
    const QString detail = WidgetPlaceholder::detail(m_widget);

    const double headlineHeight = QFontMetricsF(headline).height();
    const double captionHeight = QFontMetricsF(caption).height();
    // Four items with three gaps between them. y centres that block in the tile; a tile shorter
    // than the block gives a negative y, and the clip cuts off top and bottom alike.
    const double total = symbol + headlineHeight + 2 * captionHeight + 3 * spacing;
    double y = (height() - total) / 2;

    painter.fillPath(puzzlePiece(QRectF(width() / 2.0 - symbol / 2, y, symbol, symbol)), m_primary);
    y += symbol + spacing;

    // Draws each line in a full-width band of its own height. y is captured by reference, so each
    // call moves the next line down by that height plus the spacing.
    const auto line = [&](const QString &text, const QFont &font, const QColor &colour, double lineHeight) {
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, text);
        y += lineHeight + spacing;
    };
    line(WidgetPlaceholder::title, headline, m_primary, headlineHeight);
    line(detail, caption, VornTheme::qColor(VornTheme::muted), captionHeight);
    line(WidgetPlaceholder::hint, caption, m_primary, captionHeight);
}

} // namespace tavlora
