#pragma once

#include "model/Models.h"

#include <QString>

#include <optional>

namespace tavlora {

// The plain-text item of a widget drag and drop: "vorn-widget:" + a widget
// instance's raw value (a placed widget being moved) or "vorn-package:" + a
// package id (a package to place as a new instance). The prefix is matched
// case-sensitively; the rest is taken verbatim.
struct WidgetDragPayload {
    enum class Kind { widget, package };

    static inline const QString widgetPrefix = QStringLiteral("vorn-widget:");
    static inline const QString packagePrefix = QStringLiteral("vorn-package:");

    Kind kind = Kind::widget;
    QString value;   // the raw value or the package id; never empty

    // Nothing for a text with neither prefix or with an empty rest.
    static std::optional<WidgetDragPayload> parse(const QString &text);

    // The empty text for a tile without a widget.
    static QString forWidget(const std::optional<WidgetKind> &widget);
    static QString forPackage(const QString &packageID);

    QString text() const;

    bool operator==(const WidgetDragPayload &) const = default;
};

} // namespace tavlora
