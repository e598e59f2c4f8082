/*
 * Implements the editing operations on a page layout: placing and clearing widgets, finding an
 * empty section, stacking a column, splitting a section, and resizing along a shared edge.
 * Sections are found by id, and new sections get ids from freshUuidString. Resizing works in the
 * stored horizontal frame; a vertical request is transposed with oriented, handled there with the
 * axis crossed, and then transposed back. boundary finds a movable edge and its delta limits,
 * which resizeRange reports and resize applies to a copy that is kept only if isValid accepts it.
 */
#include "model/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlora {

namespace {

constexpr double eps = PageLayout::epsilon;

bool near(double a, double b)
{
    return std::abs(a - b) < eps;
}

PageLayout::ResizeAxis crossed(PageLayout::ResizeAxis axis)
{
    return axis == PageLayout::ResizeAxis::width ? PageLayout::ResizeAxis::height : PageLayout::ResizeAxis::width;
}

// Position and size of a section along an axis and across it.
double pos(const WidgetSection &s, PageLayout::ResizeAxis axis)
{
    return axis == PageLayout::ResizeAxis::width ? s.x : s.y;
}

double size(const WidgetSection &s, PageLayout::ResizeAxis axis)
{
    return axis == PageLayout::ResizeAxis::width ? s.width : s.height;
}

double &posRef(WidgetSection &s, PageLayout::ResizeAxis axis)
{
    return axis == PageLayout::ResizeAxis::width ? s.x : s.y;
}

double &sizeRef(WidgetSection &s, PageLayout::ResizeAxis axis)
{
    return axis == PageLayout::ResizeAxis::width ? s.width : s.height;
}

} // namespace

// If ids are duplicated, every lookup acts on the first section with that id.
int PageLayout::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (sections[i].id == id)
            return int(i);
    }
    return -1;
}

void PageLayout::place(const WidgetKind &widget, const QString &id)
{
    const int t = indexOf(id);
    if (t < 0)
        return;
    // If another section already holds the widget, the two sections trade contents, which keeps
    // each widget on the page once. If the target itself holds it, nothing changes.
    const auto holder = std::find_if(sections.begin(), sections.end(),
                                     [&](const WidgetSection &s) { return s.widget == widget; });
    if (holder != sections.end()) {
        // The two sections exchange their widgets.
        const std::optional<WidgetKind> old = sections[t].widget;
        sections[t].widget = widget;
        holder->widget = old;
        return;
    }
    sections[t].widget = widget;
}

void PageLayout::clear(const QString &id)
{
    const int i = indexOf(id);
    if (i >= 0)
        sections[i].widget.reset();
}

std::optional<QString> PageLayout::emptyTarget(const std::optional<QString> &selected) const
{
    // A given selection is returned only if that section is empty; there is no fallback to another
    // section. With no selection, the first empty section in list order is returned.
    if (selected) {
        const int i = indexOf(*selected);
        if (i >= 0 && !sections[i].widget)
            return *selected;
        return std::nullopt;
    }
    for (const WidgetSection &s : sections) {
        if (!s.widget)
            return s.id;
    }
    return std::nullopt;
}

QList<WidgetSection> PageLayout::alignedGroup(const QString &id, bool stacked) const
{
    const int i = indexOf(id);
    if (i < 0)
        return {};
    const WidgetSection &s = sections[i];
    QList<qsizetype> members;   // indices, sorted stably by position
    for (qsizetype t = 0; t < sections.size(); ++t) {
        const WidgetSection &m = sections[t];
        // In stacked mode the group is the column sharing x and width, ordered by y; otherwise it
        // is the row sharing y and height, ordered by x.
        const bool aligned = stacked ? near(m.x, s.x) && near(m.width, s.width)
                                     : near(m.y, s.y) && near(m.height, s.height);
        if (aligned)
            members.append(t);
    }
    const auto key = [&](qsizetype t) { return stacked ? sections[t].y : sections[t].x; };
    std::stable_sort(members.begin(), members.end(), [&](qsizetype a, qsizetype b) { return key(a) < key(b); });
    double run = 0;
    QList<WidgetSection> group;
    for (qsizetype t : members) {
        // The members must tile 0 to 1 without gaps. For two halves, run goes 0 → 0.5 → 1. A gap,
        // an overlap or a short total gives an empty list.
        if (!near(key(t), run))
            return {};
        run += stacked ? sections[t].height : sections[t].width;
        group.append(sections[t]);
    }
    if (!near(run, 1))
        return {};
    return group;
}

bool PageLayout::canStack(const QString &id, int count, LayoutOrientation orientation) const
{
    const QList<WidgetSection> g = alignedGroup(id, true);
    // Stacking only keeps or adds rows, never removes them, and the resulting section count must
    // stay within maximumSections. A count of 0 is already rejected here, so 1.0 / count is never
    // a division by zero.
    if (g.isEmpty() || count < g.size())
        return false;
    if (sections.size() - g.size() + count > maximumSections)
        return false;
    const double minimum = orientation == LayoutOrientation::vertical ? minimumWidth : minimumHeight;
    // For example, with minimumHeight, count 3 gives 0.3333 and passes, but count 4 gives 0.25 and
    // fails. With minimumWidth, up to 10 rows pass.
    return minimum <= 1.0 / count;
}

void PageLayout::stack(const QString &id, int count, LayoutOrientation orientation)
{
    if (!canStack(id, count, orientation))
        return;
    const QList<WidgetSection> g = alignedGroup(id, true);
    if (g.size() == count)
        return;
    QList<WidgetSection> rows;
    for (int k = 0; k < count; ++k) {
        // Existing rows keep their id and widget in top-to-bottom order, and added rows are empty.
        // Every row is then resized to 1/count: two halves stacked to 3 become y = 0, 1/3, 2/3.
        WidgetSection row = k < g.size() ? g[k] : WidgetSection{freshUuidString(), std::nullopt, g[0].x, 0, g[0].width, 0};
        row.y = double(k) / count;
        row.height = 1.0 / count;
        rows.append(row);
    }
    const auto inGroup = [&](const WidgetSection &t) {
        return std::any_of(g.begin(), g.end(), [&](const WidgetSection &m) { return m.id == t.id; });
    };
    // The new rows are inserted as one block where the first group member stood, after all old
    // members are removed.
    const qsizetype p = std::find_if(sections.begin(), sections.end(), inGroup) - sections.begin();
    sections.removeIf(inGroup);
    for (qsizetype k = 0; k < rows.size(); ++k)
        sections.insert(p + k, rows[k]);
}

void PageLayout::split(const QString &id, bool stacked, int count, LayoutOrientation orientation)
{
    // Only two- or three-way splits are accepted, and count − 1 sections are added.
    if ((count != 2 && count != 3) || sections.isEmpty() || sections.size() + count - 1 > maximumSections)
        return;
    const int i = indexOf(id);
    if (i < 0)
        return;
    const WidgetSection s = sections[i];
    const double span = stacked ? s.height : s.width;
    // A stacked split in the vertical frame divides a stored width.
    const bool dividesWidth = stacked == (orientation == LayoutOrientation::vertical);
    const double minimum = dividesWidth ? minimumWidth : minimumHeight;
    // The negated comparison also rejects a NaN span. A width of 0.5 split in 3 gives 0.1667 and
    // passes minimumWidth; a width of 0.25 gives 0.0833 and is refused.
    if (!(minimum <= span / count))
        return;
    QList<WidgetSection> parts;
    for (int k = 0; k < count; ++k) {
        WidgetSection part = s;
        // The first part keeps the original id and widget, and later parts are new and empty. All
        // parts replace the original at its index.
        if (k > 0) {
            part.id = freshUuidString();
            part.widget.reset();
        }
        if (stacked) {
            part.y = s.y + k * (s.height / count);
            part.height = s.height / count;
        } else {
            part.x = s.x + k * (s.width / count);
            part.width = s.width / count;
        }
        parts.append(part);
    }
    sections.removeAt(i);
    for (int k = 0; k < count; ++k)
        sections.insert(i + k, parts[k]);
}

std::optional<PageLayout::ResizeBoundary> PageLayout::boundary(const QString &id, ResizeAxis axis) const
{
    const int i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    const ResizeAxis cross = crossed(axis);
    // These limits are applied to each section on both sides of the moving edge.
    const double minSize = axis == ResizeAxis::width ? 0.1 : 1.0 / 3.0;
    const WidgetSection &s = sections[i];
    const double end = pos(s, axis) + size(s, axis);

    // The selected section's far edge is tried first, then its near edge; the first edge that
    // qualifies is used.
    for (const double b : {end, pos(s, axis)}) {
        // An edge on the border of the page cannot move.
        if (!(eps < b && b < 0.99999))
            continue;
        ResizeBoundary result;
        for (qsizetype t = 0; t < sections.size(); ++t) {
            // Leading sections end on the line and grow with a positive delta. Trailing sections
            // start on it and shrink.
            if (near(pos(sections[t], axis) + size(sections[t], axis), b))
                result.leading.append(int(t));
            if (near(pos(sections[t], axis), b))
                result.trailing.append(int(t));
        }
        if (result.leading.isEmpty() || result.trailing.isEmpty())
            continue;

        // Both sides of the line must cover the same stretch across it.
        QList<double> marks;
        for (const QList<int> *side : {&result.leading, &result.trailing}) {
            for (int t : *side) {
                marks.append(pos(sections[t], cross));
                marks.append(pos(sections[t], cross) + size(sections[t], cross));
            }
        }
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        const auto covers = [&](const QList<int> &side, double m) {
            return std::any_of(side.begin(), side.end(), [&](int t) {
                return pos(sections[t], cross) < m && m < pos(sections[t], cross) + size(sections[t], cross);
            });
        };
        bool matched = true;
        // Each probe is the midpoint between neighbouring endpoints. If the leading side spans 0
        // to 1 across the line but the trailing side spans only 0 to 0.5, the probe at 0.75 finds
        // a mismatch and the edge is rejected.
        for (qsizetype k = 0; k + 1 < marks.size() && matched; ++k) {
            const double m = (marks[k] + marks[k + 1]) * 0.5;
            matched = covers(result.leading, m) == covers(result.trailing, m);
        }
        if (!matched)
            continue;

        result.minimumDelta = -std::numeric_limits<double>::infinity();
        for (int t : result.leading)
            result.minimumDelta = std::max(result.minimumDelta, minSize - size(sections[t], axis));
        result.maximumDelta = std::numeric_limits<double>::infinity();
        for (int t : result.trailing)
            result.maximumDelta = std::min(result.maximumDelta, size(sections[t], axis) - minSize);
        if (!(result.maximumDelta - result.minimumDelta > eps))
            continue;
        // This records whether the selected section sits on the leading side, which sets the sign
        // used by resizeRange and resize.
        result.selectedLeads = near(end, b);
        return result;
    }
    return std::nullopt;
}

std::optional<PageLayout::Range> PageLayout::resizeRange(const QString &id, ResizeAxis axis,
                                                         LayoutOrientation orientation) const
{
    // Vertical requests are answered in the transposed layout with the other axis; swapping the
    // axis matches swapping width with height.
    if (orientation == LayoutOrientation::vertical)
        return oriented(LayoutOrientation::vertical).resizeRange(id, crossed(axis), LayoutOrientation::horizontal);
    const int i = indexOf(id);
    const std::optional<ResizeBoundary> b = boundary(id, axis);
    if (i < 0 || !b)
        return std::nullopt;
    const double current = size(sections[i], axis);
    if (b->selectedLeads)
        return Range{current + b->minimumDelta, current + b->maximumDelta};
    // A trailing section shrinks by the delta. With width 0.5 and deltas from −0.4 to 0.4, its
    // allowed range is 0.1 to 0.9.
    return Range{current - b->maximumDelta, current - b->minimumDelta};
}

void PageLayout::resize(const QString &id, ResizeAxis axis, double target, LayoutOrientation orientation)
{
    if (orientation == LayoutOrientation::vertical) {
        PageLayout stored = oriented(LayoutOrientation::vertical);
        const PageLayout before = stored;
        stored.resize(id, crossed(axis), target, LayoutOrientation::horizontal);
        // Only a changed result is transposed back and stored.
        if (!(stored == before))
            *this = stored.oriented(LayoutOrientation::vertical);
        return;
    }
    if (!std::isfinite(target))
        return;
    const int i = indexOf(id);
    const std::optional<ResizeBoundary> b = boundary(id, axis);
    if (i < 0 || !b)
        return;
    const double current = size(sections[i], axis);
    // For a leading section, target 0.7 against width 0.5 gives d = 0.2: leading sections widen by
    // 0.2, and trailing ones move right and narrow by 0.2.
    double d = b->selectedLeads ? target - current : current - target;
    d = std::clamp(d, b->minimumDelta, b->maximumDelta);
    PageLayout copy = *this;
    for (int t : b->leading)
        sizeRef(copy.sections[t], axis) += d;
    for (int t : b->trailing) {
        posRef(copy.sections[t], axis) += d;
        sizeRef(copy.sections[t], axis) -= d;
    }
    // Edits are made on a copy, and any result that fails isValid leaves the layout as it was.
    if (copy.isValid())
        *this = copy;
}

} // namespace tavlora
