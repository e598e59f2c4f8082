/*
 * Converts between the plain-text drag item and a kind plus value. parse strips whichever prefix
 * leads the text, and forWidget, forPackage and text() put it back, so text() of a parsed payload
 * returns the exact string that was parsed.
 */
#include "widgets/WidgetDragPayload.h"

namespace tavlora {

std::optional<WidgetDragPayload> WidgetDragPayload::parse(const QString &text)
{
    for (const auto &[prefix, kind] : {std::pair{widgetPrefix, Kind::widget}, std::pair{packagePrefix, Kind::package}}) {
        if (!text.startsWith(prefix, Qt::CaseSensitive))
            continue;
        const QString rest = text.mid(prefix.size());
        // A bare prefix such as "vorn-package:" yields nothing and is not tried against the other
        // prefix.
        if (rest.isEmpty())
            return std::nullopt;
        return WidgetDragPayload{kind, rest};
    }
    return std::nullopt;
}

QString WidgetDragPayload::forWidget(const std::optional<WidgetKind> &widget)
{
    return widget ? widgetPrefix + widget->rawValue : QString();
}

QString WidgetDragPayload::forPackage(const QString &packageID)
{
    return packagePrefix + packageID;
}

QString WidgetDragPayload::text() const
{
    return (kind == Kind::widget ? widgetPrefix : packagePrefix) + value;
}

} // namespace tavlora
