#include "shell/ui/ApplicationTheme.h"

#include "model/ui/ThemeColors.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QToolTip>

namespace tavlora::VornTheme {

namespace {

// Fusion draws a menu separator a shade darker than the menu, which on a
// dark menu cannot be seen: here it is a light line, a softened muted text.
class ThemeStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->fillRect(option->rect, option->palette.window());
        const int y = option->rect.center().y();
        QColor line = option->palette.color(QPalette::PlaceholderText);   // the muted text colour
        line.setAlphaF(0.6f);
        painter->setPen(QPen(line, 1));
        painter->drawLine(option->rect.left() + 8, y, option->rect.right() - 8, y);
        painter->restore();
    }
};

} // namespace

QPalette applicationPalette()
{
    const QColor background = qColor(VornTheme::background);
    const QColor surface = qColor(VornTheme::surface);
    const QColor text = qColor(VornTheme::text);
    const QColor muted = qColor(VornTheme::muted);
    // A raised surface for hovered and selected items; the text keeps its
    // colour on it, so a highlighted menu item reads as well as the others.
    const QColor raised = surface.lighter(190);
    const QColor edge = surface.lighter(260);

    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, surface);
        p.setColor(group, QPalette::WindowText, disabled ? muted : text);
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, surface);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Text, disabled ? muted : text);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, edge);
        p.setColor(group, QPalette::Midlight, raised);
        p.setColor(group, QPalette::Mid, edge);
        p.setColor(group, QPalette::Dark, background);
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, disabled ? surface : raised);
        p.setColor(group, QPalette::HighlightedText, disabled ? muted : text);
        p.setColor(group, QPalette::Link, text);
        p.setColor(group, QPalette::LinkVisited, muted);
    }
    return p;
}

void applyToApplication()
{
    // Fusion draws menus, dialogs and controls from the palette; a desktop
    // style may draw its own light chrome instead.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new ThemeStyle(fusion));
    const QPalette palette = applicationPalette();
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
}

} // namespace tavlora::VornTheme
