#include "platform/SvgBudget.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

QByteArray document(const QByteArray &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "viewBox=\"0 0 48 48\">" + body + "</svg>";
}

// `levels` groups, each drawing the one below `fanOut` times.
QByteArray nestedUses(int levels, int fanOut)
{
    QByteArray body = "<defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= levels; ++level) {
        body += "<g id=\"l" + QByteArray::number(level) + "\">";
        for (int copy = 0; copy < fanOut; ++copy)
            body += "<use href=\"#l" + QByteArray::number(level - 1) + "\"/>";
        body += "</g>";
    }
    return document(body + "</defs><use xlink:href=\"#l" + QByteArray::number(levels) + "\"/>");
}

TEST(SvgBudget, DrawsWhatStaysSmallAndInsideItsFile)
{
    const QByteArray deep = [] {
        QByteArray open, close;
        for (int i = 0; i < 300; ++i) {
            open += "<g>";
            close += "</g>";
        }
        return document(open + close);
    }();
    const struct {
        const char *what;
        QByteArray svg;
        bool bounded;
    } cases[] = {
        {"shapes", document("<rect width=\"48\" height=\"48\" fill=\"#00c85a\"/><circle r=\"4\"/>"), true},
        {"a gradient used twice", document("<defs><linearGradient id=\"g\"/></defs><rect fill=\"url(#g)\"/>"
                                           "<use xlink:href=\"#g\"/><use href=\"#g\"/>"), true},
        {"a few nested uses", nestedUses(3, 10), true},
        {"use bomb", nestedUses(10, 10), false},
        {"use loop", document("<g id=\"a\"><g><use xlink:href=\"#a\"/></g></g>"), false},
        {"uses naming each other", document("<g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g>"), false},
        {"a use naming nothing", document("<use xlink:href=\"#none\"/>"), true},
        {"inline picture", document("<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64,AAAA\"/>"), true},
        {"picture from a file", document("<image width=\"4\" height=\"4\" xlink:href=\"/dev/zero\"/>"), false},
        {"picture from the network", document("<image href=\"https://example.com/x.png\"/>"), false},
        {"use of another file", document("<use xlink:href=\"other.svg#a\"/>"), false},
        {"a link", document("<a xlink:href=\"https://example.com\"><rect/></a>"), true},
        {"nested too deep", deep, false},
        {"not XML", "\x1f\x8b\x08\x00 compressed", false},
        {"cut short", document("<rect").left(60), false},
        {"empty", QByteArray(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isBoundedSvg(c.svg), c.bounded);
    }
}

TEST(SvgBudget, CountsEveryElementDrawn)
{
    // 1 + 2 + 1 (svg, defs, rect; the use and the rect it draws): 5.
    const QByteArray svg = document("<defs><rect id=\"r\"/></defs><use href=\"#r\"/>");
    EXPECT_TRUE(isBoundedSvg(svg, 5));
    EXPECT_FALSE(isBoundedSvg(svg, 4));
}

} // namespace
