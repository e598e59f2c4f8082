#include "dashboard/ui/WidgetPlaceholderView.h"

#include "dashboard/DashboardGeometry.h"
#include "dashboard/WidgetContainerLogic.h"
#include "model/ui/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tavlora {

namespace {

// Text sizes of the system's headline and caption styles, in canvas points.
constexpr double headlineSize = 13;
constexpr double captionSize = 10;
constexpr double symbolSize = 18;
// Below this the caption is a smudge: smaller previews keep the text at this
// size and give up lines instead of shrinking it further.
constexpr double smallestCaptionPixels = 9;

QFont pixelFont(double pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(std::max(1, qRound(pixels)));   // canvas points are pixels at scale 1
    font.setWeight(weight);
    return font;
}

// A puzzle piece: a square with a knob on its top and right edges.
QPainterPath puzzlePiece(const QRectF &box)
{
    const double unit = box.width() / 4;
    const QRectF body(box.left(), box.top() + unit, 3 * unit, 3 * unit);
    QPainterPath path;
    path.addRoundedRect(body, unit * 0.3, unit * 0.3);
    path.addEllipse(QPointF(body.center().x(), body.top()), unit * 0.6, unit * 0.6);
    path.addEllipse(QPointF(body.right(), body.center().y()), unit * 0.6, unit * 0.6);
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

    const Layout layout = textLayout();
    double y = (height() - layout.height) / 2;
    painter.fillPath(puzzlePiece(QRectF(width() / 2.0 - layout.symbol / 2, y, layout.symbol, layout.symbol)), m_primary);
    y += layout.symbol + layout.spacing;
    for (const Line &line : layout.lines) {
        painter.setFont(line.font);
        painter.setPen(line.colour);
        const QRectF box(layout.margin, y, width() - 2 * layout.margin, line.height);
        const QString shown = QFontMetricsF(line.font).elidedText(line.text, Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, shown);
        y += line.height + layout.spacing;
    }
}

WidgetPlaceholderView::Layout WidgetPlaceholderView::textLayout() const
{
    // The text never scales below a legible size; the layout (symbol and
    // spacing) keeps scaling, and lines that no longer fit are left out,
    // the hint first, then the raw value.
    const double textScale = std::max(m_scale, smallestCaptionPixels / captionSize);
    const QFont headline = pixelFont(headlineSize * textScale, QFont::Bold);
    const QFont caption = pixelFont(captionSize * textScale, QFont::Normal);
    Layout layout;
    layout.spacing = WidgetPlaceholder::spacing * m_scale;
    layout.symbol = symbolSize * m_scale;
    layout.margin = 4 * textScale;
    const double headlineHeight = QFontMetricsF(headline).height();
    const double captionHeight = QFontMetricsF(caption).height();
    layout.lines = {{WidgetPlaceholder::title, headline, m_primary, headlineHeight},
                    {WidgetPlaceholder::detail(m_widget), caption, VornTheme::qColor(VornTheme::muted), captionHeight},
                    {WidgetPlaceholder::hint, caption, m_primary, captionHeight}};
    const auto total = [&] {
        double sum = layout.symbol;
        for (const Line &line : layout.lines)
            sum += layout.spacing + line.height;
        return sum;
    };
    while (layout.lines.size() > 1 && total() > height())
        layout.lines.removeLast();
    layout.height = total();
    return layout;
}

} // namespace tavlora
