#include "dashboard/ui/WidgetPlaceholderView.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// In the smallest previews the layout shrinks but the text does not: every
// line shown is at least 9 px, and lines that do not fit are left out.
TEST(WidgetPlaceholderView, TextStaysLegibleAtEveryScale)
{
    struct Case {
        double scale;
        QSize tile;
        int lines;
    };
    const QList<Case> cases{
        {1.0, {364, 502}, 3},     // the dashboard at full size: everything
        {0.5, {182, 251}, 3},
        {0.25, {91, 125}, 3},     // a tiny preview: text at its floor
        {0.25, {91, 30}, 1},      // a sliver: the title alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        WidgetPlaceholderView view(WidgetKind{QStringLiteral("weather@example")}, Qt::white);
        view.resize(c.tile);
        view.setScale(c.scale);
        const WidgetPlaceholderView::Layout layout = view.textLayout();
        EXPECT_EQ(layout.lines.size(), c.lines);
        for (const WidgetPlaceholderView::Line &line : layout.lines)
            EXPECT_GE(line.font.pixelSize(), 9) << line.text.toStdString();
        if (c.lines == 3) {
            EXPECT_LE(layout.height, c.tile.height());
        }
        EXPECT_EQ(layout.lines.first().text, QStringLiteral("Widget unavailable"));
    }
    // At full size the text keeps its own sizes.
    WidgetPlaceholderView full(WidgetKind{QStringLiteral("weather@example")}, Qt::white);
    full.resize(364, 502);
    EXPECT_EQ(full.textLayout().lines.first().font.pixelSize(), 13);
}

} // namespace
} // namespace tavlora
