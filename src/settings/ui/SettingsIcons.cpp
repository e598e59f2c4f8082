/*
 * Settings icons drawn as vector outlines rather than from image files. outline builds a
 * QPainterPath for each SettingsIcon kind on a 24-unit square. OutlineIconEngine strokes that
 * path, scaled to whatever rectangle Qt asks for, in the text colour, or in the muted colour for
 * disabled icons. settingsIcon wraps a new engine in a QIcon, which takes ownership of it, so
 * icons stay sharp at any size.
 */
#include "settings/ui/SettingsIcons.h"

#include "model/ui/ThemeColors.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <utility>

namespace tavlora {

namespace {

// The outline of each icon on a 24-unit square, stroked in the text colour.
QPainterPath outline(SettingsIcon which)
{
    QPainterPath p;
    switch (which) {
    case SettingsIcon::general:   // three sliders
        // Each pair is a slider's height and its knob's x position; the knob circle is added on
        // top of its line.
        for (const auto &[y, knob] : {std::pair{6.0, 8.0}, std::pair{12.0, 15.0}, std::pair{18.0, 10.0}}) {
            p.moveTo(3, y);
            p.lineTo(21, y);
            p.addEllipse(QPointF(knob, y), 2.2, 2.2);
        }
        break;
    case SettingsIcon::layouts:   // a panel split in three
        p.addRoundedRect(QRectF(2.5, 5, 19, 14), 2.5, 2.5);
        p.moveTo(8.8, 5);
        p.lineTo(8.8, 19);
        p.moveTo(15.2, 5);
        p.lineTo(15.2, 19);
        break;
    case SettingsIcon::widgets:   // four tiles
        for (const QPointF corner : {QPointF(3, 3), QPointF(13, 3), QPointF(3, 13), QPointF(13, 13)})
            p.addRoundedRect(QRectF(corner, QSizeF(8, 8)), 2, 2);
        break;
    case SettingsIcon::folder:
        p.moveTo(3, 6.5);
        p.lineTo(9.5, 6.5);
        p.lineTo(11.5, 8.5);
        p.lineTo(21, 8.5);
        p.lineTo(21, 18.5);
        p.lineTo(3, 18.5);
        p.closeSubpath();
        break;
    case SettingsIcon::undo:   // an arrow turning back
        p.moveTo(9, 4.5);
        p.lineTo(4.5, 9);
        p.lineTo(9, 13.5);
        p.moveTo(4.5, 9);
        p.lineTo(14.5, 9);
        // Starts at the top of a circle centred on (15, 14) and sweeps 180° clockwise down the
        // right side to (15, 19); the next line returns left along the bottom.
        p.arcTo(QRectF(10, 9, 10, 10), 90, -180);
        p.lineTo(10, 19);
        break;
    case SettingsIcon::add:
        p.moveTo(12, 5);
        p.lineTo(12, 19);
        p.moveTo(5, 12);
        p.lineTo(19, 12);
        break;
    case SettingsIcon::manage:   // a box with its lid
        p.addRoundedRect(QRectF(4, 9, 16, 11), 1.5, 1.5);
        p.moveTo(4, 9);
        p.lineTo(6.5, 4.5);
        p.lineTo(17.5, 4.5);
        p.lineTo(20, 9);
        p.moveTo(10, 13);
        p.lineTo(14, 13);
        break;
    case SettingsIcon::more:   // three dots in a ring
        p.addEllipse(QPointF(12, 12), 9, 9);
        for (const double x : {8.0, 12.0, 16.0})
            p.addEllipse(QPointF(x, 12), 0.9, 0.9);
        break;
    }
    return p;
}

class OutlineIconEngine final : public QIconEngine {
public:
    explicit OutlineIconEngine(SettingsIcon which) : m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The largest centred square fits the rect. For a 32 by 20 rect, side is 20, so scale is
        // 20/24 and the 1.8-unit pen, scaled with everything else, strokes about 1.5 px.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2);
        painter->scale(side / 24, side / 24);
        // Only the Disabled mode changes the colour; Active, Selected and the state argument draw
        // the same outline.
        QColor ink = VornTheme::qColor(mode == QIcon::Disabled ? VornTheme::muted : VornTheme::text);
        painter->setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline(m_which));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // The transparent fill keeps the area outside the stroke see-through; a new QPixmap's
        // contents are otherwise undefined.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // The only state is the icon kind, so a copy needs nothing more.
    QIconEngine *clone() const override { return new OutlineIconEngine(m_which); }

private:
    SettingsIcon m_which;
};

} // namespace

QIcon settingsIcon(SettingsIcon which)
{
    return QIcon(new OutlineIconEngine(which));
}

} // namespace tavlora
