/*
 * Builds the card that covers a failed widget page: an opaque themed background, a bold centred
 * title, a smaller wrapped caption that setText fills, and a styled reload button, stacked in a
 * column that stretches keep vertically centred. The button's stylesheet takes all its colours
 * from buttonColour and buttonTextColour.
 */
#include "widgets/ui/WidgetFailureCard.h"

#include "model/Theme.h"
#include "model/ui/ThemeColors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlora {

WidgetFailureCard::WidgetFailureCard(const QString &name, const QString &buttonTitle, QWidget *parent)
    : QWidget(parent)
{
    // Without auto-fill the Window colour set below is never painted, and whatever lies under the
    // card would show through.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, VornTheme::qColor(VornTheme::surface));
    colours.setColor(QPalette::WindowText, VornTheme::qColor(VornTheme::text));
    setPalette(colours);

    auto *title = new QLabel(name, this);
    QFont headline = title->font();
    // The title is 1.2 times the inherited size, so a 10 pt default becomes 12 pt; the caption
    // below is 0.85 times, 8.5 pt.
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    headline.setBold(true);
    title->setFont(headline);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    // Created empty; setText supplies the message. The object names let findChild locate the label
    // and the button.
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("failureText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    QFont caption = m_text->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_text->setFont(caption);
    m_button = new QPushButton(buttonTitle, this);
    m_button->setObjectName(QStringLiteral("reloadWidget"));
    // The desktop style's light button would be near-white on the card.
    m_button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3;"
                                           " border-radius: 8px; padding: 6px 14px; }"
                                           "QPushButton:pressed { background-color: %4; }")
                                .arg(buttonTextColour().name(), buttonColour().name(),
                                     buttonColour().lighter(160).name(), buttonColour().lighter(130).name()));

    // The texts span the card's width, so the layout gives each the height
    // its wrapped lines need at that width.
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    // Stretches above and below share the spare height, keeping the group in the vertical middle.
    stack->addStretch();
    stack->addWidget(title);
    stack->addWidget(m_text);
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    stack->addStretch();
}

void WidgetFailureCard::setText(const QString &text)
{
    m_text->setText(text);
}

// Also the base of the border and pressed shades, which the stylesheet derives with lighter().
QColor WidgetFailureCard::buttonColour()
{
    return QColor(0x2c, 0x32, 0x35);
}

QColor WidgetFailureCard::buttonTextColour()
{
    return VornTheme::qColor(VornTheme::text);
}

} // namespace tavlora
