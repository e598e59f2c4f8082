/*
 * Splits a row's width among widgets so the widths and gaps add up to exactly the available space.
 */
#include "model/WidgetLayout.h"

#include <algorithm>

namespace tavlora::WidgetLayout {

QList<double> widths(const QList<std::optional<double>> &preferred, double available, double spacing)
{
    const qsizetype n = preferred.size();
    if (n == 0)
        return {};
    double fixed = 0;
    qsizetype flexible = 0;
    for (const auto &w : preferred) {
        if (w)
            fixed += *w;
        else
            ++flexible;
    }
    // Gaps sit only between entries, so three entries take two spacings. A row narrower than its
    // gaps leaves 0 to share.
    const double usable = std::max(available - spacing * double(n - 1), 0.0);
    // Flexible entries split what the fixed ones leave, but never get below 220. With 600 usable,
    // one fixed 500 and one flexible entry, the flexible one gets 220 rather than 100.
    const double share = flexible > 0 ? std::max((usable - fixed) / double(flexible), 220.0) : 0.0;
    QList<double> raw;
    double total = 0;
    for (const auto &w : preferred) {
        raw.append(w.value_or(share));
        total += raw.last();
    }
    QList<double> result;
    // Scaling every width by usable/total makes the row fill exactly. In the example, 500 and 220
    // become 600·500/720 ≈ 416.7 and ≈ 183.3. A zero total splits the row evenly.
    for (double r : raw)
        result.append(total > 0 ? usable * r / total : usable / double(n));
    return result;
}

} // namespace tavlora::WidgetLayout
