#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

// The decoded "manifest.json" of a widget package. Decoding checks only
// presence and types; the package reader applies the rules.
struct WidgetManifest {
    qint64 apiVersion = 0;
    QString id;
    QString name;
    QString version;
    QString author;
    std::optional<QString> category;
    std::optional<QString> symbol;
    QString entry;
    QStringList permissions;
    std::optional<QStringList> networkOrigins;
    std::optional<double> preferredWidth;
    // Width per page raw name, in the manifest's order.
    std::optional<QList<QPair<QString, double>>> boardWidths;

    // The fourteen permission names a manifest may request, in order.
    static const QStringList &supportedPermissions();

    // Plain keyed decoding: a required key missing, null or of the wrong type
    // fails with a decoding error; unknown keys are ignored.
    static Result<WidgetManifest> fromJson(const QJsonObject &json);
    static Result<WidgetManifest> decode(const QByteArray &bytes);
    QJsonObject toJson() const;

    // The display category: trimmed category or "General", "AI" in any
    // letter case as "AI", anything else capitalised word by word.
    QString categoryName() const;

    bool operator==(const WidgetManifest &) const = default;
};

} // namespace tavlora
