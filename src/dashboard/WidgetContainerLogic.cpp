/*
 * Makes the decisions behind a widget container that need no view: texts and identities built from
 * a widget's raw value, the neighbour a move swaps with, and drop handling. Drop handling reaches
 * the store and the registry only through the callbacks of WidgetDropTarget.
 */
#include "dashboard/WidgetContainerLogic.h"

#include "widgets/WidgetRegistry.h"

#include "widgets/WidgetDragPayload.h"

namespace tavlora {

QString WidgetPlaceholder::detail(const WidgetKind &widget)
{
    return WidgetRegistry::packageKey(widget.rawValue);
}

QString webWidgetIdentity(const WidgetKind &widget, quint64 registryRevision)
{
    return widget.rawValue + u'-' + QString::number(registryRevision);
}

std::optional<WidgetKind> moveTarget(const QList<WidgetKind> &order, const WidgetKind &widget, int offset)
{
    const qsizetype i = order.indexOf(widget);
    if (i < 0)
        return std::nullopt;
    // For order [A, B, C], B with offset -1 gives A, while C with +1 reaches index 3, past the
    // end, so the result is nothing.
    const qsizetype j = i + offset;
    if (j < 0 || j >= order.size())
        return std::nullopt;
    return order[j];
}

void handleDroppedText(const QString &text, const WidgetKind &container, const WidgetDropTarget &target)
{
    const std::optional<WidgetDragPayload> payload = WidgetDragPayload::parse(text);
    if (!payload)
        return;

    if (payload->kind == WidgetDragPayload::Kind::widget) {
        target.swapWidgets(WidgetKind{payload->value}, container);
        return;
    }

    const QString &packageID = payload->value;
    if (!target.packageInstalled(WidgetKind{packageID}))
        return;
    const QList<std::optional<WidgetKind>> sections = target.currentSections();
    // Only the first section holding the container gets the new instance; if the container is no
    // longer on the page, the drop does nothing.
    for (int i = 0; i < sections.size(); ++i) {
        if (sections[i] == container) {
            target.placeInSection(i, target.newInstance(packageID));
            return;
        }
    }
}

} // namespace tavlora
