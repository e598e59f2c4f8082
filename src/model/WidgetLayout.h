#pragma once

#include <QList>

#include <optional>

namespace tavlora::WidgetLayout {

// Divides a row among widgets: one width per entry, filling `available`
// minus the gaps exactly. An entry without a preferred width gets at least
// 220 before everything is scaled to fit.
QList<double> widths(const QList<std::optional<double>> &preferred, double available, double spacing);

} // namespace tavlora::WidgetLayout
