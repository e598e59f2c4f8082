/*
 * Tests isBoundedSvg, which accepts an SVG only when drawing it stays within an element budget and
 * pulls in nothing from outside the given bytes. Helpers build documents with nested use chains,
 * decoy ids and base64 data URLs. One table then covers growth through uses, loops, shared ids,
 * outside pictures, entities, style sheets, depth and broken input. A second test pins the count
 * at its exact limit.
 */
#include "platform/SvgBudget.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Wraps a body in an svg root that declares both the SVG and xlink namespaces, so cases can use
// either href spelling.
QByteArray document(const QByteArray &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "viewBox=\"0 0 48 48\">" + body + "</svg>";
}

// `levels` groups, each drawing the one below `fanOut` times, after `before`.
QByteArray nestedUses(int levels, int fanOut, const QByteArray &before = {})
{
    // Level 0 is a single rect, and each level n group holds fanOut uses of level n−1, so the
    // final use draws fanOut^levels rects: 10^3 = 1000 for the small case and 10^10 for the bomb.
    QByteArray body = "<defs>" + before + "<rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= levels; ++level) {
        body += "<g id=\"l" + QByteArray::number(level) + "\">";
        for (int copy = 0; copy < fanOut; ++copy)
            body += "<use href=\"#l" + QByteArray::number(level - 1) + "\"/>";
        body += "</g>";
    }
    // The top use sits outside defs and spells xlink:href, while the inner ones use plain href, so
    // both spellings are counted.
    return document(body + "</defs><use xlink:href=\"#l" + QByteArray::number(levels) + "\"/>");
}

// Small shapes carrying the ids of a use bomb's levels, ahead of them.
QByteArray decoys(int levels)
{
    // Placed before the real groups, these make the first element with each id a harmless rect, so
    // a check that resolved an id by its first match would miss the bomb.
    QByteArray shapes;
    for (int level = 1; level <= levels; ++level)
        shapes += "<rect id=\"l" + QByteArray::number(level) + "\"/>";
    return shapes;
}

QByteArray inline64(const QByteArray &mediaType, const QByteArray &bytes)
{
    return "data:" + mediaType + ";base64," + bytes.toBase64();
}

// The eight-byte PNG signature, enough for an inline picture that starts like a PNG.
const QByteArray pngStart("\x89PNG\r\n\x1a\n");

TEST(SvgBudget, DrawsWhatStaysSmallAndInsideItsFile)
{
    // Three hundred nested groups with nothing else in them, rejected for depth alone.
    const QByteArray deep = [] {
        QByteArray open, close;
        for (int i = 0; i < 300; ++i) {
            open += "<g>";
            close += "</g>";
        }
        return document(open + close);
    }();
    // Pictures pass here only as base64 data URLs of image/png or image/jpeg with a lowercase
    // data: prefix, even with blanks around the URL. Any file, network, relative, fragment, entity
    // or style-sheet reference fails, as does such a reference beside an allowed href. Ten
    // thousand rects sharing one id, used ten thousand times, count as 10^8 drawn elements.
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
        {"xlink declared nowhere", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"a\"/><use xlink:href=\"#a\"/></svg>", true},
        {"a use naming nothing", document("<use xlink:href=\"#none\"/>"), true},
        {"use bomb behind decoys", nestedUses(10, 10, decoys(10)), false},
        {"an id on thousands of shapes, used thousands of times",
         document(QByteArray("<rect id=\"a\"/>").repeated(10'000) + QByteArray("<use href=\"#a\"/>").repeated(10'000)), false},
        {"use bomb by xml:id", nestedUses(10, 10).replace(" id=", " xml:id="), false},
        {"inline picture", document("<image width=\"4\" height=\"4\" xlink:href=\"" + inline64("image/png", pngStart) + "\"/>"), true},
        {"inline JPEG", document("<image xlink:href=\" " + inline64("image/jpeg", "\xff\xd8\xff\xe0") + "\n\"/>"), true},
        {"picture from a file", document("<image width=\"4\" height=\"4\" xlink:href=\"/dev/zero\"/>"), false},
        {"picture from the network", document("<image href=\"https://example.com/x.png\"/>"), false},
        {"a file beside an inline picture", document("<image href=\"" + inline64("image/png", pngStart) + "\" xlink:href=\"/dev/zero\"/>"), false},
        {"picture by another prefix", document("<image l:href=\"/dev/zero\" xmlns:l=\"http://www.w3.org/1999/xlink\"/>"), false},
        {"picture by an undeclared prefix", document("<image xl:href=\"/dev/zero\"/>"), false},
        {"picture in a prefixed element", document("<s:image xmlns:s=\"http://www.w3.org/2000/svg\" xlink:href=\"/dev/zero\"/>"), false},
        {"picture by relative name", document("<image xlink:href=\"icon.png\"/>"), false},
        {"picture by a fragment", document("<image xlink:href=\"#a\"/><rect id=\"a\"/>"), false},
        {"picture from DATA:", document("<image xlink:href=\"DATA:image/png;base64," + pngStart.toBase64() + "\"/>"), false},
        {"inline SVG", document("<image xlink:href=\"" + inline64("image/svg+xml", document("<rect/>")) + "\"/>"), false},
        {"inline picture not in base64", document("<image xlink:href=\"data:image/svg+xml,%3Csvg/%3E\"/>"), false},
        {"file named by an entity", "<!DOCTYPE svg [<!ENTITY f \"/dev/zero\">]>" + document("<image xlink:href=\"&f;\"/>"), false},
        {"linked style sheet", "<?xml-stylesheet type=\"text/css\" href=\"/dev/zero\"?>" + document("<rect/>"), false},
        {"use of another file", document("<use xlink:href=\"other.svg#a\"/>"), false},
        {"use of another file beside a fragment", document("<use href=\"#a\" xlink:href=\"other.svg#a\"/><g id=\"a\"/>"), false},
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

// The second argument gives the budget outright, and each pair of checks sits exactly on the limit
// and then one below it.
TEST(SvgBudget, CountsEveryElementDrawn)
{
    // 1 + 2 + 1 (svg, defs, rect; the use and the rect it draws): 5.
    const QByteArray svg = document("<defs><rect id=\"r\"/></defs><use href=\"#r\"/>");
    EXPECT_TRUE(isBoundedSvg(svg, 5));
    EXPECT_FALSE(isBoundedSvg(svg, 4));

    // The use may draw either shape with the id: counted as drawing both.
    const QByteArray twice = document("<rect id=\"r\"/><circle id=\"r\"/><use href=\"#r\"/>");
    EXPECT_TRUE(isBoundedSvg(twice, 6));
    EXPECT_FALSE(isBoundedSvg(twice, 5));
}

} // namespace
