#pragma once

#include "model/Models.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavlora {

// The texts and measures of the stand-in for a widget whose package is not
// installed.
struct WidgetPlaceholder {
    static inline const QString symbol = QStringLiteral("puzzlepiece.extension");
    static inline const QString title = QStringLiteral("Widget unavailable");
    static inline const QString hint = QStringLiteral("Install the package or replace it in Widgets.");
    static constexpr double spacing = 12;

    // The line between title and hint: the missing package's id, the one
    // name of the widget that is known without its package (the instance
    // suffix of the raw value means nothing to a person).
    static QString detail(const WidgetKind &widget);
};

// Names of the two accessibility actions of a widget container.
struct WidgetContainerActions {
    static inline const QString moveLeft = QStringLiteral("Move left");
    static inline const QString moveRight = QStringLiteral("Move right");
};

// The identity of a widget's web view: a registry reload (new revision) or
// another widget in the section makes a new view that loads afresh.
QString webWidgetIdentity(const WidgetKind &widget, quint64 registryRevision);

// The widget that `widget` swaps with when moved by offset places in the
// page's widget order; nothing when it is not there or the move leaves the
// order.
std::optional<WidgetKind> moveTarget(const QList<WidgetKind> &order, const WidgetKind &widget, int offset);

// What a drop on a placed widget needs from the store and the registry.
struct WidgetDropTarget {
    // Whether a package is installed for a widget kind (compared up to its "@").
    std::function<bool(const WidgetKind &)> packageInstalled;
    // The widgets of the current page's sections, in section order.
    std::function<QList<std::optional<WidgetKind>>()> currentSections;
    // Puts a widget into the section at index of the current page and stores the layout.
    std::function<void(int sectionIndex, const WidgetKind &)> placeInSection;
    // Swaps two widgets on the current page.
    std::function<void(const WidgetKind &dragged, const WidgetKind &target)> swapWidgets;
    // A fresh instance of a package; WidgetKind::instance unless a test fixes it.
    std::function<WidgetKind(const QString &packageID)> newInstance = &WidgetKind::instance;
};

// Handles the text dropped on the container showing `container`: a package
// replaces it with a new instance, a widget swaps places with it, anything
// else is ignored.
void handleDroppedText(const QString &text, const WidgetKind &container, const WidgetDropTarget &target);

} // namespace tavlora
