/*
 * Checks PageLayout's validity rules, the axis swap of oriented(), the built-in presets and
 * example layouts, the row fallback and the JSON form. Layouts are built straight from rectangles
 * with index ids and no widgets and compared with EXPECT_DOUBLE_EQ. Together the validity cases
 * pin the limits: one to twelve sections, widths of at least 0.1, heights of at least a third,
 * edges inside the page and no overlap beyond a small tolerance, with each id and each widget used
 * once.
 */
#include "model/JsonDecode.h"
#include "model/PageLayout.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavlora;

namespace {

struct R {
    double x, y, w, h;
};

PageLayout rects(std::initializer_list<R> list)
{
    PageLayout layout;
    int n = 0;
    for (const R &r : list)
        layout.sections.append({QString::number(n++), std::nullopt, r.x, r.y, r.w, r.h});
    return layout;
}

QList<R> rectsOf(const PageLayout &layout)
{
    QList<R> list;
    for (const WidgetSection &s : layout.sections)
        list.append({s.x, s.y, s.width, s.height});
    return list;
}

// EXPECT_DOUBLE_EQ allows only four units in the last place, so expected values must come from the
// same arithmetic as the code's.
void expectRects(const PageLayout &layout, std::initializer_list<R> expected)
{
    const QList<R> actual = rectsOf(layout);
    ASSERT_EQ(actual.size(), qsizetype(expected.size()));
    qsizetype i = 0;
    for (const R &e : expected) {
        EXPECT_DOUBLE_EQ(actual[i].x, e.x) << "section " << i;
        EXPECT_DOUBLE_EQ(actual[i].y, e.y) << "section " << i;
        EXPECT_DOUBLE_EQ(actual[i].w, e.w) << "section " << i;
        EXPECT_DOUBLE_EQ(actual[i].h, e.h) << "section " << i;
        ++i;
    }
}

// Non-finite coordinates for the validity cases.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(PageLayout, Validity)
{
    // Twelve 0.1-wide sections: ten across the top third and two in the middle third.
    PageLayout twelve;
    for (int i = 0; i < 12; ++i)
        twelve.sections.append({QString::number(i), std::nullopt, (i % 10) * 0.1, (i / 10) / 3.0, 0.1, 1.0 / 3.0});
    PageLayout thirteen = twelve;
    // The thirteenth fits beside the others without overlap, so only the count makes this layout
    // invalid.
    thirteen.sections.append({"12", std::nullopt, 0.2, 1.0 / 3.0, 0.1, 1.0 / 3.0});
    PageLayout sameWidget = rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}});
    sameWidget.sections[0].widget = sameWidget.sections[1].widget = WidgetKind::today;
    PageLayout sameID = rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}});
    sameID.sections[1].id = sameID.sections[0].id;

    struct Case {
        const char *name;
        PageLayout layout;
        bool valid;
    };
    const Case cases[] = {
        {"no sections", PageLayout{}, false},
        {"12 sections", twelve, true},
        {"13 sections", thirteen, false},
        {"whole page", rects({{0, 0, 1, 1}}), true},
        {"width 0.1", rects({{0, 0, 0.1, 1}}), true},
        {"width 0.0999", rects({{0, 0, 0.0999, 1}}), false},
        {"height one third", rects({{0, 0, 1, 1.0 / 3.0}}), true},
        {"height 0.33", rects({{0, 0, 1, 0.33}}), false},
        {"shared edge", rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}), true},
        {"overlap", rects({{0, 0, 0.5, 1}, {0.49, 0, 0.51, 1}}), false},
        {"overlap within tolerance", rects({{0, 0, 0.500005, 1}, {0.5, 0, 0.5, 1}}), true},
        {"right edge 1.000005", rects({{0.5, 0, 0.500005, 1}}), true},
        {"right edge 1.0001", rects({{0.5, 0, 0.5001, 1}}), false},
        {"negative x", rects({{-0.1, 0, 0.5, 1}}), false},
        {"gaps allowed", rects({{0, 0, 0.2, 0.5}, {0.7, 0.5, 0.2, 0.5}}), true},
        {"same widget twice", sameWidget, false},
        {"same id twice", sameID, false},
        {"two empty sections", rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}), true},
        {"x infinite", rects({{inf, 0, 0.5, 1}}), false},
        {"size not a number", rects({{0, 0, notANumber, 1}}), false},
        {"three-row stack", rects({{0, 0, 0.5, 1.0 / 3}, {0, 1.0 / 3, 0.5, 1.0 / 3}, {0, 2.0 / 3, 0.5, 1.0 / 3}}), true},
        {"four-row stack", rects({{0, 0, 0.5, 0.25}, {0, 0.25, 0.5, 0.25}, {0, 0.5, 0.5, 0.25}, {0, 0.75, 0.5, 0.25}}), false},
        {"four preset turned", PageLayout::preset(PageLayout::Preset::four, {}).oriented(LayoutOrientation::vertical), false},
    };
    // Overlaps and overshoots of 0.000005 pass while 0.0001 fails; gaps need not be filled, and
    // empty sections may repeat, but an id or a widget may not.
    for (const Case &c : cases)
        EXPECT_EQ(c.layout.isValid(), c.valid) << c.name;
}

TEST(PageLayout, OrientedSwapsAxesAndIsItsOwnInverse)
{
    PageLayout layout = rects({{0.1, 0.2, 0.3, 0.4}});
    layout.sections[0].widget = WidgetKind::notes;
    // Horizontal returns the layout unchanged.
    EXPECT_EQ(layout.oriented(LayoutOrientation::horizontal), layout);
    const PageLayout turned = layout.oriented(LayoutOrientation::vertical);
    // Vertical swaps x with y and width with height and keeps widgets, so applying it twice gives
    // back the original.
    expectRects(turned, {{0.2, 0.1, 0.4, 0.3}});
    EXPECT_EQ(turned.sections[0].widget, WidgetKind::notes);
    EXPECT_EQ(turned.oriented(LayoutOrientation::vertical), layout);
}

TEST(PageLayout, Presets)
{
    const double third = 1.0 / 3.0;
    const QList<WidgetKind> widgets{WidgetKind::today, WidgetKind::pulse, WidgetKind::timer, WidgetKind::notes};
    const PageLayout three = PageLayout::preset(PageLayout::Preset::three, widgets);
    expectRects(three, {{0, 0, third, 1}, {third, 0, third, 1}, {2 * third, 0, third, 1}});
    EXPECT_EQ(three.widgets(), widgets.mid(0, 3));   // the fourth widget is dropped
    expectRects(PageLayout::preset(PageLayout::Preset::six, {}),
                {{0, 0, third, 0.5}, {third, 0, third, 0.5}, {2 * third, 0, third, 0.5},
                 {0, 0.5, third, 0.5}, {third, 0.5, third, 0.5}, {2 * third, 0.5, third, 0.5}});
    expectRects(PageLayout::preset(PageLayout::Preset::featured, {}), {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}});

    // Sections beyond the given widgets stay empty, and preset ids are fresh 36-character UUIDs,
    // distinct per section.
    const PageLayout two = PageLayout::preset(PageLayout::Preset::two, {WidgetKind::today});
    EXPECT_EQ(two.sections[1].widget, std::nullopt);
    EXPECT_EQ(two.sections[0].id.size(), 36);
    EXPECT_NE(two.sections[0].id, two.sections[1].id);

    const QStringList labels{"One", "Two", "Three", "Four", "Six", "Featured"};
    // allPresets() order matches these labels, and every preset filled with no widgets passes
    // isValid.
    for (int i = 0; i < labels.size(); ++i) {
        const PageLayout::Preset p = allPresets()[i];
        EXPECT_EQ(rawValue(p), labels[i]);
        EXPECT_EQ(presetFromRawValue(labels[i]), p);
        EXPECT_TRUE(PageLayout::preset(p, {}).isValid()) << labels[i].toStdString();
    }
}

TEST(PageLayout, Examples)
{
    EXPECT_EQ(PageLayout::example(Board::overview).sections.size(), 5);
    EXPECT_EQ(PageLayout::example(Board::focus).sections.size(), 8);
    EXPECT_EQ(PageLayout::example(Board::system).sections.size(), 2);
    for (Board b : allBoards())
        EXPECT_TRUE(PageLayout::example(b).isValid()) << rawValue(b).toStdString();

    // Example ids are fixed strings ending in the board's page number and the section index, and
    // each widget's raw value is its package ID, @, then that id.
    const WidgetSection first = PageLayout::example(Board::overview).sections[0];
    EXPECT_EQ(first.id, "example-v2-1-0");
    EXPECT_EQ(first.widget->rawValue, "cpu@example-v2-1-0");
    EXPECT_EQ(first.widget->packageID(), "cpu");
    expectRects(PageLayout::example(Board::overview),
                {{0, 0, 0.2, 1}, {0.2, 0, 0.2, 1}, {0.4, 0, 0.2, 1}, {0.6, 0, 0.2, 1}, {0.8, 0, 0.2, 1}});

    const PageLayout focus = PageLayout::example(Board::focus);
    EXPECT_EQ(focus.sections[1].widget->rawValue, "agenda@example-v2-2-1");
    EXPECT_EQ(focus.sections[7].widget->rawValue, "shortcuts@example-v2-2-7");
    EXPECT_DOUBLE_EQ(focus.sections[5].x, 0.8);
    EXPECT_DOUBLE_EQ(focus.sections[5].y, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(focus.sections[6].y, 2.0 / 3.0);

    const PageLayout system = PageLayout::example(Board::system);
    EXPECT_EQ(system.sections[1].widget->rawValue, "spotify-controls@example-v2-3-1");
    expectRects(system, {{0, 0, 0.32, 1}, {0.32, 0, 0.68, 1}});

    // Page 5's example is one empty whole-page section with a 36-character id.
    const PageLayout page5 = PageLayout::example(Board::page5);
    expectRects(page5, {{0, 0, 1, 1}});
    EXPECT_EQ(page5.sections[0].widget, std::nullopt);
    EXPECT_EQ(page5.sections[0].id.size(), 36);
}

TEST(PageLayout, RowFallback)
{
    const WidgetKind a{"a"}, b{"b"};
    // Widths are shares of the summed sizes: 300 and 100 of 400 give 0.75 and 0.25. Ids are
    // "legacy-" plus the widget's raw value.
    const PageLayout row = PageLayout::row({a, b}, {300, 100});
    expectRects(row, {{0, 0, 0.75, 1}, {0.75, 0, 0.25, 1}});
    EXPECT_EQ(row.sections[0].id, "legacy-a");
    EXPECT_EQ(row.sections[1].widget, b);
    // Sizes that sum to zero fall back to equal shares.
    expectRects(PageLayout::row({a, b}, {0, 0}), {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}});
    // With no widgets the layout still gets one whole-page section, id "empty".
    const PageLayout empty = PageLayout::row({}, {});
    expectRects(empty, {{0, 0, 1, 1}});
    EXPECT_EQ(empty.sections[0].id, "empty");
    EXPECT_EQ(empty.sections[0].widget, std::nullopt);
}

TEST(PageLayout, JsonForm)
{
    PageLayout layout = rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}});
    layout.sections[0].widget = WidgetKind::today;
    const QJsonObject o = layout.toJson();
    const QJsonObject first = o.value("sections").toArray().at(0).toObject();
    // QJsonObject keys come back sorted; an empty section is written without a widget key.
    EXPECT_EQ(first.keys(), QStringList({"height", "id", "widget", "width", "x", "y"}));
    EXPECT_FALSE(o.value("sections").toArray().at(1).toObject().contains("widget"));
    EXPECT_EQ(PageLayout::fromJson(o), layout);

    // This helper parses objects only, so every text below must be an object.
    const auto parse = [](const char *text) { return QJsonValue(QJsonDocument::fromJson(text).object()); };
    // A null widget reads as empty, while a missing height or a missing sections key fails the
    // read.
    const auto nullWidget = decodeJson<PageLayout>(parse(R"({"sections":[{"id":"s","widget":null,"x":0,"y":0,"width":1,"height":1}]})"));
    ASSERT_TRUE(nullWidget);
    EXPECT_EQ(nullWidget->sections[0].widget, std::nullopt);
    EXPECT_FALSE(decodeJson<PageLayout>(parse(R"({"sections":[{"id":"s","x":0,"y":0,"width":1}]})")));
    EXPECT_FALSE(decodeJson<PageLayout>(parse(R"({"rows":[]})")));
    // Reading does not judge validity.
    EXPECT_TRUE(decodeJson<PageLayout>(parse(R"({"sections":[]})")));
}
