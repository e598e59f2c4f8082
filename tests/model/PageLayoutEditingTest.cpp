/*
 * Exercises the editing operations of PageLayout: placing and clearing widgets, finding aligned
 * groups, splitting and stacking sections, and finding and applying resize ranges. Layouts are
 * built from rectangles given as fractions of a unit page, with sections named by their list
 * index, and results are compared field by field within 1e-12. Operations that take a
 * LayoutOrientation apply different size minimums per axis depending on it, so several cases
 * repeat a horizontal case with V. Most refused edits are checked to leave the layout exactly
 * equal to its copy from before.
 */
#include "model/PageLayout.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

using Axis = PageLayout::ResizeAxis;
// Short names for the two orientations and the one-third fraction used by most cases.
constexpr auto H = LayoutOrientation::horizontal;
constexpr auto V = LayoutOrientation::vertical;
constexpr double third = 1.0 / 3.0;

// A rectangle as x, y, width and height in fractions of the page.
struct R {
    double x, y, w, h;
};

// Sections named "0", "1", ... holding widgets "w0", "w1", ... unless empty.
PageLayout rects(std::initializer_list<R> list, bool withWidgets = false)
{
    PageLayout layout;
    int n = 0;
    for (const R &r : list) {
        std::optional<WidgetKind> widget;
        if (withWidgets)
            widget = WidgetKind{"w" + QString::number(n)};
        // Ids are the running index as text, so tests address sections as "0", "1" and so on.
        layout.sections.append({QString::number(n++), widget, r.x, r.y, r.w, r.h});
    }
    return layout;
}

// Checks the section count first, then every rectangle in list order; the 1e-12 tolerance lets
// sums of thirds match their expected values, and name labels failures.
void expectRects(const PageLayout &layout, const QList<R> &expected, const char *name)
{
    ASSERT_EQ(layout.sections.size(), expected.size()) << name;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const WidgetSection &s = layout.sections[i];
        EXPECT_NEAR(s.x, expected[i].x, 1e-12) << name << " section " << i;
        EXPECT_NEAR(s.y, expected[i].y, 1e-12) << name << " section " << i;
        EXPECT_NEAR(s.width, expected[i].w, 1e-12) << name << " section " << i;
        EXPECT_NEAR(s.height, expected[i].h, 1e-12) << name << " section " << i;
    }
}

std::optional<WidgetKind> w(const char *raw)
{
    return WidgetKind::fromRawValue(raw);
}

// Each section's widget in list order, nullopt for an empty section.
QList<std::optional<WidgetKind>> widgetsOf(const PageLayout &layout)
{
    QList<std::optional<WidgetKind>> list;
    for (const WidgetSection &s : layout.sections)
        list.append(s.widget);
    return list;
}

// Fixed starting layouts; cases copy them before any edit.
const PageLayout halves = rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}});
const PageLayout halvesStacked = rects({{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}});
const PageLayout leftAndTwoRight = rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}});
const PageLayout quarters = rects({{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}});
// Like leftAndTwoRight, but the lower right section is cut into two quarter-width sections at x
// 0.5 and 0.75.
const PageLayout narrowRight = rects({{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.25, 0.5}, {0.75, 0.5, 0.25, 0.5}});

} // namespace

TEST(PageLayoutEditing, Place)
{
    struct Case {
        const char *name;
        const char *widget;
        QString target;
        QList<std::optional<WidgetKind>> expected;
    };
    // Starting point: sections 0, 1, 2 hold w0, w1 and nothing.
    const Case cases[] = {
        {"unknown section", "new", "9", {w("w0"), w("w1"), std::nullopt}},
        {"already there", "w0", "0", {w("w0"), w("w1"), std::nullopt}},
        {"exchange with occupied", "w0", "1", {w("w1"), w("w0"), std::nullopt}},
        {"move into empty", "w0", "2", {std::nullopt, w("w1"), w("w0")}},
        {"new widget replaces", "new", "1", {w("w0"), w("new"), std::nullopt}},
        {"new widget into empty", "new", "2", {w("w0"), w("w1"), w("new")}},
    };
    // A fresh layout per case keeps one placement from leaking into the next. In these cases a
    // widget already on the page is exchanged or moved rather than duplicated, and a new widget
    // dropped on an occupied section pushes the occupant off the page.
    for (const Case &c : cases) {
        PageLayout layout = rects({{0, 0, third, 1}, {third, 0, third, 1}, {2 * third, 0, third, 1}}, true);
        // Section 2 is emptied so the layout holds w0, w1 and nothing.
        layout.sections[2].widget.reset();
        layout.place(*w(c.widget), c.target);
        EXPECT_EQ(widgetsOf(layout), c.expected) << c.name;
    }
}

TEST(PageLayoutEditing, ClearAndEmptyTarget)
{
    PageLayout layout = rects({{0, 0, third, 1}, {third, 0, third, 1}, {2 * third, 0, third, 1}}, true);
    // With every section filled and no selection there is no empty target.
    EXPECT_EQ(layout.emptyTarget(std::nullopt), std::nullopt);
    // Clearing an unknown id changes nothing.
    layout.clear("9");
    EXPECT_EQ(layout.widgets().size(), 3);
    layout.clear("2");
    layout.clear("1");
    // Without a selection the first empty section in list order is chosen: "1" before "2".
    EXPECT_EQ(layout.emptyTarget(std::nullopt), "1");
    // A selected section is returned only if it exists and is empty.
    EXPECT_EQ(layout.emptyTarget(QString("2")), "2");
    EXPECT_EQ(layout.emptyTarget(QString("0")), std::nullopt);   // selected holds a widget
    EXPECT_EQ(layout.emptyTarget(QString("9")), std::nullopt);
}

TEST(PageLayoutEditing, AlignedGroup)
{
    // The left column is cut into three thirds listed out of order (bottom, top, middle), beside a
    // full-height right column.
    const PageLayout layout = rects({{0, 2 * third, 0.5, third}, {0.5, 0, 0.5, 1}, {0, 0, 0.5, third}, {0, third, 0.5, third}});
    QStringList ids;
    for (const WidgetSection &s : layout.alignedGroup("3", true))
        ids << s.id;
    // The group comes back sorted by position, not in list order.
    EXPECT_EQ(ids, QStringList({"2", "3", "0"}));   // top to bottom
    // A section alone in its column is a group of one.
    EXPECT_EQ(layout.alignedGroup("1", true).size(), 1);
    EXPECT_TRUE(layout.alignedGroup("9", true).isEmpty());
    // A column with a gap is no group.
    EXPECT_TRUE(rects({{0, 0, 0.5, third}, {0, 2 * third, 0.5, third}}).alignedGroup("0", true).isEmpty());
    // With false, sections side by side in a row are grouped, so both halves form one group.
    EXPECT_EQ(halves.alignedGroup("0", false).size(), 2);
}

TEST(PageLayoutEditing, Split)
{
    // Twelve 0.1-wide, third-high sections: ten across the top and two below. Any split would make
    // thirteen, so the case is refused on count alone, since halves of a third are still one sixth
    // high.
    PageLayout twelve;
    for (int i = 0; i < 12; ++i)
        twelve.sections.append({QString::number(i), std::nullopt, (i % 10) * 0.1, (i / 10) * third, 0.1, third});

    struct Case {
        const char *name;
        PageLayout layout;
        QString id;
        bool stacked;
        int count;
        LayoutOrientation orientation;
        QList<R> expected;   // empty: unchanged
    };
    // Refusals traced: a half cut into four is refused although each quarter would be 0.125 wide;
    // 0.15 into two gives 0.075, under the 0.1 width minimum; a whole page into four rows gives
    // 0.25, and a half-high row into two gives 0.25, both under a third. In the vertical frame the
    // minimums swap between the stored axes, so a 0.5-wide section cannot be cut into 0.25 widths
    // while the full page can be cut into thirds.
    const Case cases[] = {
        {"count 4", halves, "0", false, 4, H, {}},
        {"narrow side by side", rects({{0, 0, 0.15, 1}}), "0", false, 2, H, {}},
        {"twelve sections", twelve, "0", true, 2, V, {}},
        {"unknown id", halves, "7", false, 2, H, {}},
        {"whole page stacked into three", rects({{0, 0, 1, 1}}), "0", true, 3, H,
         {{0, 0, 1, third}, {0, third, 1, third}, {0, 2 * third, 1, third}}},
        {"whole page stacked into four", rects({{0, 0, 1, 1}}), "0", true, 4, H, {}},
        {"half side by side into two", halves, "1", false, 2, H,
         {{0, 0, 0.5, 1}, {0.5, 0, 0.25, 1}, {0.75, 0, 0.25, 1}}},
        {"half stacked into two", halves, "0", true, 2, H, {{0, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0, 0.5, 1}}},
        {"half-height row stacked into two", halvesStacked, "0", true, 2, H, {}},
        {"stacked in vertical frame divides a stored width", halves, "0", true, 3, V,
         {{0, 0, 0.5, third}, {0, third, 0.5, third}, {0, 2 * third, 0.5, third}, {0.5, 0, 0.5, 1}}},
        {"side by side in vertical frame divides a stored height", rects({{0, 0, 1, 1}}), "0", false, 3, V,
         {{0, 0, third, 1}, {third, 0, third, 1}, {2 * third, 0, third, 1}}},
        {"narrow side by side in vertical frame", rects({{0, 0, 0.5, 1}}), "0", false, 2, V, {}},
    };
    for (const Case &c : cases) {
        PageLayout layout = c.layout;
        // Section 0 gets a widget so the checks below can see it stay in the first part.
        if (!layout.sections.isEmpty())
            layout.sections[0].widget = WidgetKind::today;
        // Kept to compare refused splits against and to find where the split section sat.
        const PageLayout before = layout;
        layout.split(c.id, c.stacked, c.count, c.orientation);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(layout, before) << c.name;
            continue;
        }
        expectRects(layout, c.expected, c.name);
        // The split section keeps its id and widget in its first part.
        const qsizetype at = std::find_if(before.sections.begin(), before.sections.end(),
                                          [&](const WidgetSection &s) { return s.id == c.id; }) - before.sections.begin();
        EXPECT_EQ(layout.sections[at].id, c.id) << c.name;
        EXPECT_EQ(layout.sections[at].widget, before.sections[at].widget) << c.name;
        EXPECT_EQ(layout.sections[at + 1].widget, std::nullopt) << c.name;
        // New parts are empty and get fresh 36-character UUID ids.
        EXPECT_EQ(layout.sections[at + 1].id.size(), 36) << c.name;
    }
}

TEST(PageLayoutEditing, CanStack)
{
    // Right column first, then a left column already cut into two rows, so stacking section "1"
    // works on that whole column.
    const PageLayout twoRows = rects({{0.5, 0, 0.5, 1}, {0, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}});
    struct Case {
        const char *name;
        PageLayout layout;
        QString id;
        int count;
        LayoutOrientation orientation;
        bool expected;
    };
    const Case cases[] = {
        {"full column into 2", halves, "0", 2, H, true},
        {"full column into 3", halves, "0", 3, H, true},
        {"full column into 4", halves, "0", 4, H, false},
        {"vertical frame allows tenths", halves, "0", 10, V, true},
        {"vertical frame, more than twelve sections", halves, "0", 12, V, false},
        {"fewer rows than the column has", twoRows, "1", 1, H, false},
        {"same number of rows", twoRows, "1", 2, H, true},
        {"unknown id", halves, "9", 2, H, false},
    };
    // Stacking into 3 gives third-high rows and passes, 4 gives quarters and fails; in the
    // vertical frame tenths pass, and 12 rows plus the other half would make 13 sections. A count
    // below the column's current rows is refused, and the current count is accepted.
    for (const Case &c : cases)
        EXPECT_EQ(c.layout.canStack(c.id, c.count, c.orientation), c.expected) << c.name;
}

TEST(PageLayoutEditing, StackKeepsRowsInOrderAndTakesTheFirstPlace)
{
    // List order: right column, bottom row of the left column, top row.
    PageLayout layout = rects({{0.5, 0, 0.5, 1}, {0, 0.5, 0.5, 0.5}, {0, 0, 0.5, 0.5}}, true);
    // The whole column is rebuilt: its rows keep top-to-bottom order starting at the first list
    // position any of them held (index 1), and one new empty section follows them.
    layout.stack("2", 3, H);
    expectRects(layout, {{0.5, 0, 0.5, 1}, {0, 0, 0.5, third}, {0, third, 0.5, third}, {0, 2 * third, 0.5, third}},
                "two rows into three");
    EXPECT_EQ(layout.sections[1].id, "2");
    EXPECT_EQ(layout.sections[1].widget, w("w2"));
    EXPECT_EQ(layout.sections[2].id, "1");
    EXPECT_EQ(layout.sections[2].widget, w("w1"));
    EXPECT_EQ(layout.sections[3].widget, std::nullopt);
    EXPECT_EQ(layout.sections[3].id.size(), 36);
    EXPECT_TRUE(layout.isValid());

    const PageLayout before = layout;
    layout.stack("2", 3, H);   // already three rows
    EXPECT_EQ(layout, before);
    layout.stack("2", 4, H);   // rows of a quarter are too low
    EXPECT_EQ(layout, before);
}

TEST(PageLayoutEditing, ResizeRange)
{
    struct Case {
        const char *name;
        PageLayout layout;
        QString id;
        Axis axis;
        LayoutOrientation orientation;
        std::optional<PageLayout::Range> expected;
    };
    // Ranges bound the section's own size along the axis. Each section across the moved line must
    // keep its minimum, so the 0.25-wide quarter at x 0.5 caps the left half at 0.5 + 0.25 - 0.1 =
    // 0.65. With V the limits swap between axes: a height change is held to 0.1 and 0.9 and a
    // width change to a third either side.
    const Case cases[] = {
        {"whole page", rects({{0, 0, 1, 1}}), "0", Axis::width, H, std::nullopt},
        {"left half", halves, "0", Axis::width, H, PageLayout::Range{0.1, 0.9}},
        {"right half", halves, "1", Axis::width, H, PageLayout::Range{0.1, 0.9}},
        {"halves have no height boundary", halves, "0", Axis::height, H, std::nullopt},
        {"left of two stacked", leftAndTwoRight, "0", Axis::width, H, PageLayout::Range{0.1, 0.9}},
        {"top half", halvesStacked, "0", Axis::height, H, PageLayout::Range{third, 2 * third}},
        {"narrower right sections limit", narrowRight, "0", Axis::width, H, PageLayout::Range{0.1, 0.65}},
        {"vertical: shown height is a stored width", halves.oriented(V), "0", Axis::height, V, PageLayout::Range{0.1, 0.9}},
        {"vertical: shown width is a stored height", halvesStacked.oriented(V), "0", Axis::width, V,
         PageLayout::Range{third, 2 * third}},
        {"vertical: no boundary across", halves.oriented(V), "0", Axis::width, V, std::nullopt},
        {"unknown id", halves, "9", Axis::width, H, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto range = c.layout.resizeRange(c.id, c.axis, c.orientation);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.name;
        if (range) {
            EXPECT_NEAR(range->lower, c.expected->lower, 1e-12) << c.name;
            EXPECT_NEAR(range->upper, c.expected->upper, 1e-12) << c.name;
        }
    }
}

TEST(PageLayoutEditing, Resize)
{
    struct Case {
        const char *name;
        PageLayout layout;
        QString id;
        Axis axis;
        double target;
        LayoutOrientation orientation;
        QList<R> expected;
    };
    // The target is the new size of the section named by id along the axis; it is clamped into the
    // range, and every section sharing the moved line follows it. So 0.95 becomes 0.9, 0.7 on
    // quarters becomes two thirds, and 0.8 on narrowRight stops at 0.65 while only the quarter at
    // x 0.5 shrinks, from 0.25 to 0.1.
    const Case cases[] = {
        {"grow left half", halves, "0", Axis::width, 0.7, H, {{0, 0, 0.7, 1}, {0.7, 0, 0.3, 1}}},
        {"grow right half", halves, "1", Axis::width, 0.7, H, {{0, 0, 0.3, 1}, {0.3, 0, 0.7, 1}}},
        {"clamped to 0.9", halves, "0", Axis::width, 0.95, H, {{0, 0, 0.9, 1}, {0.9, 0, 0.1, 1}}},
        {"not finite", halves, "0", Axis::width, std::numeric_limits<double>::infinity(), H,
         {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}},
        {"moves both right-hand edges", leftAndTwoRight, "0", Axis::width, 0.6, H,
         {{0, 0, 0.6, 1}, {0.6, 0, 0.4, 0.5}, {0.6, 0.5, 0.4, 0.5}}},
        {"middle line moves as a whole", quarters, "0", Axis::height, 0.6, H,
         {{0, 0, 0.5, 0.6}, {0.5, 0, 0.5, 0.6}, {0, 0.6, 0.5, 0.4}, {0.5, 0.6, 0.5, 0.4}}},
        {"middle line clamped to two thirds", quarters, "0", Axis::height, 0.7, H,
         {{0, 0, 0.5, 2 * third}, {0.5, 0, 0.5, 2 * third}, {0, 2 * third, 0.5, third}, {0.5, 2 * third, 0.5, third}}},
        {"narrow right sections stop at 0.65", narrowRight, "0", Axis::width, 0.8, H,
         {{0, 0, 0.65, 1}, {0.65, 0, 0.35, 0.5}, {0.65, 0.5, 0.1, 0.5}, {0.75, 0.5, 0.25, 0.5}}},
        {"whole page", rects({{0, 0, 1, 1}}), "0", Axis::width, 0.5, H, {{0, 0, 1, 1}}},
        {"vertical: shown width is a stored height", halvesStacked.oriented(V), "0", Axis::width, 0.6, V,
         {{0, 0, 0.6, 1}, {0.6, 0, 0.4, 1}}},
        {"vertical: shown height is a stored width", halves.oriented(V), "1", Axis::height, 0.8, V,
         {{0, 0, 1, 0.2}, {0, 0.2, 1, 0.8}}},
    };
    // An infinite target and a section with no movable line both leave the rectangles as they
    // were.
    for (const Case &c : cases) {
        PageLayout layout = c.layout;
        layout.resize(c.id, c.axis, c.target, c.orientation);
        expectRects(layout, c.expected, c.name);
    }
}
