/*
 * Checks that the widget-failure card, placed in a window painted with the dashboard's dark
 * colours, gives its message label the full height its wrapped text needs and keeps it inside the
 * card and above the button. It also checks that the button reaches a 4.5:1 contrast ratio both as
 * rendered and in its declared colours. Contrast uses the relative-luminance formula of WCAG 2.
 */
#include "model/Theme.h"
#include "model/ui/ThemeColors.h"
#include "widgets/ui/WidgetFailureCard.h"

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavlora {
namespace {

double luminance(QColor c)
{
    // Linearises one sRGB channel given in 0..1: values up to 0.03928 scale linearly, others
    // follow the 2.4 power curve, so 0.5 gives about 0.214.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio runs from 1 for equal colours up to 21 for white against black, since (1 + 0.05) /
    // (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The button's face (its most common colour) against the pixel that
// differs from it most: the text.
double renderedContrast(const QImage &image, const QRect &button)
{
    QHash<QRgb, int> counts;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb face = 0;
    int most = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // Strictly greater, so on a tie the colour met first in the hash's iteration order stays
        // the face.
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    }
    // Starting at 1 means a button of a single colour scores the minimum; comparing the face with
    // itself never lowers the result.
    double best = 1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        best = std::max(best, contrast(QColor(face), QColor(it.key())));
    return best;
}

} // namespace

TEST(WidgetFailureCard, TextGetsItsHeightAndTheButtonReadsOnTheDarkCard)
{
    // The dashboard window's colours, which the card sits in.
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, VornTheme::qColor(VornTheme::background));
    palette.setColor(QPalette::WindowText, VornTheme::qColor(VornTheme::text));
    palette.setColor(QPalette::ButtonText, VornTheme::qColor(VornTheme::text));
    window.setPalette(palette);
    auto *card = new WidgetFailureCard(QStringLiteral("System Monitor"), QStringLiteral("Reload widget"), &window);
    card->setText(QStringLiteral("The widget stopped. Reload it to continue. Its page could not be served "
                                 "because a file of the package is missing."));
    window.show();

    for (const QSize size : {QSize(182, 251), QSize(364, 502), QSize(700, 300)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        card->setGeometry(QRect(QPoint(), size));
        card->layout()->activate();
        const QLabel *label = card->label();
        // A label shorter than its height for its own width would clip the wrapped message.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_GE(label->geometry().top(), 0);
        EXPECT_LE(label->geometry().bottom(), size.height());
        EXPECT_LE(label->geometry().bottom(), card->button()->geometry().top());

        const QImage image = card->grab().toImage();
        // The 3-pixel inset keeps pixels at the button's edges out of the colour count.
        EXPECT_GE(renderedContrast(image, card->button()->geometry().adjusted(3, 3, -3, -3)), 4.5);
    }
    // Checks the declared colours as well, apart from what the grab happens to render.
    EXPECT_GE(contrast(WidgetFailureCard::buttonColour(), WidgetFailureCard::buttonTextColour()), 4.5);
}

} // namespace tavlora
