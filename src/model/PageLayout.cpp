/*
 * Defines how page layouts and their sections convert to and from JSON, what makes a layout valid,
 * and how preset, example and single-row layouts are built. A layout is a list of sections, each a
 * rectangle in page fractions from 0 to 1 that holds at most one widget. isValid is the single
 * acceptance test, and other code relies on it, for example the editor commits an edit only when
 * the result passes. The builders produce rectangles through the local grid and table helpers and
 * then attach ids and widgets in list order.
 */
#include "model/PageLayout.h"

#include "model/JsonDecode.h"

#include <QSet>

#include <cmath>

namespace tavlora {

// The widget key is written only for a filled section; fromJson reads it as optional, so an empty
// section survives a round trip.
QJsonObject WidgetSection::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("x"), x},
                  {QStringLiteral("y"), y},
                  {QStringLiteral("width"), width},
                  {QStringLiteral("height"), height}};
    if (widget)
        o.insert(QStringLiteral("widget"), widget->toJson());
    return o;
}

WidgetSection WidgetSection::fromJson(const QJsonValue &value)
{
    // id and all four geometry fields are required, and only the widget may be absent. The
    // geometry is not checked here; range and overlap rules are left to isValid.
    const QJsonObject o = json::object(value, QStringLiteral("section"));
    WidgetSection s;
    s.id = json::string(json::required(o, QStringLiteral("id")), QStringLiteral("section id"));
    if (const auto widget = json::optional(o, QStringLiteral("widget")))
        s.widget = WidgetKind::fromJson(*widget);
    s.x = json::number(json::required(o, QStringLiteral("x")), QStringLiteral("section x"));
    s.y = json::number(json::required(o, QStringLiteral("y")), QStringLiteral("section y"));
    s.width = json::number(json::required(o, QStringLiteral("width")), QStringLiteral("section width"));
    s.height = json::number(json::required(o, QStringLiteral("height")), QStringLiteral("section height"));
    return s;
}

QJsonObject PageLayout::toJson() const
{
    QJsonArray array;
    for (const WidgetSection &s : sections)
        array.append(s.toJson());
    return {{QStringLiteral("sections"), array}};
}

PageLayout PageLayout::fromJson(const QJsonValue &value)
{
    const QJsonObject o = json::object(value, QStringLiteral("page layout"));
    PageLayout layout;
    for (const QJsonValue &section : json::array(json::required(o, QStringLiteral("sections")), QStringLiteral("sections")))
        layout.sections.append(WidgetSection::fromJson(section));
    return layout;
}

namespace {

// A section fits when all four values are finite, its origin is not negative, it meets both
// minimum sizes, and its far edges reach at most 1 + epsilon. The tolerance lets sums such as 3 ×
// (1/3) land slightly above 1.
bool sectionInBounds(const WidgetSection &s)
{
    const double e = PageLayout::epsilon;
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.width) && std::isfinite(s.height)
        && s.x >= 0 && s.y >= 0
        && s.width >= PageLayout::minimumWidth && s.height >= PageLayout::minimumHeight
        && s.x + s.width <= 1 + e && s.y + s.height <= 1 + e;
}

// True when a, shrunk by the tolerance on every side, shares area with b.
bool overlaps(const WidgetSection &a, const WidgetSection &b)
{
    const double e = PageLayout::epsilon;
    const double left = a.x + e, right = a.x + a.width - e;
    const double top = a.y + e, bottom = a.y + a.height - e;
    // Edges that only touch do not count: with a spanning 0 to 0.5 and b starting at 0.5, right
    // becomes 0.5 − e, and b.x < right is false.
    return left < b.x + b.width && b.x < right && top < b.y + b.height && b.y < bottom;
}

} // namespace

bool PageLayout::isValid() const
{
    // The checks run in a fixed order: count between 1 and maximumSections, unique ids, no widget
    // placed twice, every section in bounds, and finally no overlap between any two sections.
    if (sections.isEmpty() || sections.size() > maximumSections)
        return false;
    QSet<QString> ids;
    for (const WidgetSection &s : sections) {
        if (ids.contains(s.id))
            return false;
        ids.insert(s.id);
    }
    // Empty sections are skipped, so any number of them may coexist while each widget kind appears
    // only once.
    QSet<WidgetKind> placed;
    for (const WidgetSection &s : sections) {
        if (!s.widget)
            continue;
        if (placed.contains(*s.widget))
            return false;
        placed.insert(*s.widget);
    }
    for (const WidgetSection &s : sections) {
        if (!sectionInBounds(s))
            return false;
    }
    // Every unordered pair is tested once, and maximumSections keeps this to at most 66 tests.
    for (qsizetype i = 0; i < sections.size(); ++i) {
        for (qsizetype j = i + 1; j < sections.size(); ++j) {
            if (overlaps(sections[i], sections[j]))
                return false;
        }
    }
    return true;
}

PageLayout PageLayout::oriented(LayoutOrientation orientation) const
{
    if (orientation == LayoutOrientation::horizontal)
        return *this;
    // Swapping x with y and width with height is its own inverse, so passing vertical both enters
    // and leaves the vertical frame.
    PageLayout turned = *this;
    for (WidgetSection &s : turned.sections) {
        std::swap(s.x, s.y);
        std::swap(s.width, s.height);
    }
    return turned;
}

QList<WidgetKind> PageLayout::widgets() const
{
    QList<WidgetKind> list;
    for (const WidgetSection &s : sections) {
        if (s.widget)
            list.append(*s.widget);
    }
    return list;
}

QList<PageLayout::Preset> allPresets()
{
    using P = PageLayout::Preset;
    return {P::single, P::two, P::three, P::four, P::six, P::featured};
}

QString rawValue(PageLayout::Preset preset)
{
    switch (preset) {
    case PageLayout::Preset::single: return QStringLiteral("One");
    case PageLayout::Preset::two: return QStringLiteral("Two");
    case PageLayout::Preset::three: return QStringLiteral("Three");
    case PageLayout::Preset::four: return QStringLiteral("Four");
    case PageLayout::Preset::six: return QStringLiteral("Six");
    case PageLayout::Preset::featured: return QStringLiteral("Featured");
    }
    return {};
}

std::optional<PageLayout::Preset> presetFromRawValue(const QString &raw)
{
    // Matching is exact and case-sensitive, and an unmatched label yields nullopt.
    for (PageLayout::Preset p : allPresets()) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

namespace {

struct Rect {
    double x, y, width, height;
};

// Cells come out row by row. grid(3, 2) gives x = 0, 1/3, 2/3 at y = 0, then the same three at y =
// 0.5, each 1/3 × 0.5.
QList<Rect> grid(int columns, int rows)
{
    QList<Rect> cells;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            cells.append({double(column) / columns, double(row) / rows, 1.0 / columns, 1.0 / rows});
    }
    return cells;
}

QList<Rect> presetRects(PageLayout::Preset preset)
{
    switch (preset) {
    case PageLayout::Preset::single: return grid(1, 1);
    case PageLayout::Preset::two: return grid(2, 1);
    case PageLayout::Preset::three: return grid(3, 1);
    case PageLayout::Preset::four: return grid(4, 1);
    case PageLayout::Preset::six: return grid(3, 2);
    // One full-height left half followed by the right half split into upper and lower quarters.
    case PageLayout::Preset::featured: return {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}};
    }
    return grid(1, 1);
}

// The package ids and rectangles of the example pages.
struct ExampleSection {
    QString packageID;
    Rect rect;
};

QList<ExampleSection> exampleSections(Board board)
{
    QList<ExampleSection> list;
    switch (board) {
    case Board::overview: {
        const QStringList ids{QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory"),
                              QStringLiteral("disk"), QStringLiteral("network")};
        // Five equal columns, each 0.2 wide: k = 3 starts at x = 0.6.
        for (int k = 0; k < ids.size(); ++k)
            list.append({ids[k], {k / 5.0, 0, 0.2, 1}});
        break;
    }
    case Board::focus:
        list.append({QStringLiteral("today"), {0, 0, 0.3, 1}});
        list.append({QStringLiteral("agenda"), {0.3, 0, 0.3, 1}});
        // Six cells in two columns, 0.2 wide, over the right 0.4 of the page. For k = 2..7, x
        // alternates between 0.6 and 0.8, and integer division gives y = 0, 0, 1/3, 1/3, 2/3, 2/3.
        for (int k = 2; k < 8; ++k)
            list.append({QStringLiteral("shortcuts"), {0.6 + 0.2 * ((k - 2) % 2), ((k - 2) / 2) / 3.0, 0.2, 1.0 / 3.0}});
        break;
    case Board::system:
        list.append({QStringLiteral("spotify-artwork"), {0, 0, 0.32, 1}});
        list.append({QStringLiteral("spotify-controls"), {0.32, 0, 0.68, 1}});
        break;
    default:
        break;
    }
    return list;
}

} // namespace

PageLayout PageLayout::preset(Preset preset, const QList<WidgetKind> &widgets)
{
    PageLayout layout;
    const QList<Rect> rects = presetRects(preset);
    for (qsizetype k = 0; k < rects.size(); ++k) {
        const Rect &r = rects[k];
        std::optional<WidgetKind> widget;
        // Widgets are given to rectangles in order. Extra widgets are dropped, and rectangles
        // beyond the list stay empty.
        if (k < widgets.size())
            widget = widgets[k];
        layout.sections.append({freshUuidString(), widget, r.x, r.y, r.width, r.height});
    }
    return layout;
}

PageLayout PageLayout::example(Board board)
{
    const QList<ExampleSection> table = exampleSections(board);
    // Boards without a table get one empty full-page section.
    if (table.isEmpty())
        return preset(Preset::single, {});
    PageLayout layout;
    const QString p = QString::number(pageNumber(board));
    for (qsizetype k = 0; k < table.size(); ++k) {
        // The id is "example-v2-<page>-<index>", and the widget kind joins the package id and this
        // id with '@'.
        const QString suffix = QStringLiteral("example-v2-") + p + u'-' + QString::number(k);
        const Rect &r = table[k].rect;
        layout.sections.append({suffix, WidgetKind{table[k].packageID + u'@' + suffix}, r.x, r.y, r.width, r.height});
    }
    return layout;
}

PageLayout PageLayout::row(const QList<WidgetKind> &widgets, const QList<double> &widths)
{
    PageLayout layout;
    if (widgets.isEmpty()) {
        // With no widgets the result is still one full-page empty section, so the layout is never
        // empty.
        layout.sections.append({QStringLiteral("empty"), std::nullopt, 0, 0, 1, 1});
        return layout;
    }
    double total = 0;
    for (double w : widths)
        total += w;
    double x = 0;
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        const double share = i < widths.size() ? widths[i] : 0;
        // Widths are normalised by their sum: widths {2, 1, 1} give fractions 0.5, 0.25 and 0.25,
        // placed left to right. If the sum is not positive, every widget gets 1/n.
        const double fraction = total > 0 ? share / total : 1.0 / double(widgets.size());
        layout.sections.append({QStringLiteral("legacy-") + widgets[i].rawValue, widgets[i], x, 0, fraction, 1});
        x += fraction;
    }
    return layout;
}

} // namespace tavlora
