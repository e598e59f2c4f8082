#include "widgets/WidgetManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace tavlora {

namespace {

WidgetError missingOrMistyped(const QString &key, const QString &type)
{
    return WidgetError::decoding(
        QStringLiteral("The manifest’s “%1” is missing or is not %2").arg(key, type));
}

WidgetError mistyped(const QString &key, const QString &type)
{
    return WidgetError::decoding(QStringLiteral("The manifest’s “%1” is not %2").arg(key, type));
}

bool isAbsent(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isUndefined() || value.isNull();
}

std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

} // namespace

const QStringList &WidgetManifest::supportedPermissions()
{
    static const QStringList names = {
        QStringLiteral("metrics"),  QStringLiteral("focus"),     QStringLiteral("notes"),
        QStringLiteral("shortcuts"), QStringLiteral("storage"),  QStringLiteral("network"),
        QStringLiteral("spotify"),  QStringLiteral("audio"),     QStringLiteral("calendar"),
        QStringLiteral("reminders"), QStringLiteral("activity"), QStringLiteral("automations"),
        QStringLiteral("project"),  QStringLiteral("ai")};
    return names;
}

Result<WidgetManifest> WidgetManifest::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return WidgetError::decoding(
            QStringLiteral("The manifest is not valid JSON: %1 at offset %2")
                .arg(parseError.errorString())
                .arg(parseError.offset));
    if (!document.isObject())
        return WidgetError::decoding(QStringLiteral("The manifest is not a JSON object"));
    return fromJson(document.object());
}

Result<WidgetManifest> WidgetManifest::fromJson(const QJsonObject &json)
{
    WidgetManifest manifest;

    const QJsonValue apiVersion = json.value(QLatin1String("apiVersion"));
    const double apiNumber = apiVersion.toDouble();
    if (!apiVersion.isDouble() || !std::isfinite(apiNumber) || std::trunc(apiNumber) != apiNumber
        || std::fabs(apiNumber) > 9.0e15)
        return missingOrMistyped(QStringLiteral("apiVersion"), QStringLiteral("an integer"));
    manifest.apiVersion = qint64(apiNumber);

    const auto requiredText = [&json](const char *key, QString &into) -> std::optional<WidgetError> {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString())
            return missingOrMistyped(QLatin1String(key), QStringLiteral("a text"));
        into = value.toString();
        return std::nullopt;
    };
    const auto optionalText = [&json](const char *key,
                                      std::optional<QString> &into) -> std::optional<WidgetError> {
        if (isAbsent(json, QLatin1String(key)))
            return std::nullopt;
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString())
            return mistyped(QLatin1String(key), QStringLiteral("a text"));
        into = value.toString();
        return std::nullopt;
    };

    if (auto error = requiredText("id", manifest.id))
        return *error;
    if (auto error = requiredText("name", manifest.name))
        return *error;
    if (auto error = requiredText("version", manifest.version))
        return *error;
    if (auto error = requiredText("author", manifest.author))
        return *error;
    if (auto error = optionalText("category", manifest.category))
        return *error;
    if (auto error = optionalText("symbol", manifest.symbol))
        return *error;
    if (auto error = requiredText("entry", manifest.entry))
        return *error;

    const auto permissions = stringList(json.value(QLatin1String("permissions")));
    if (!permissions)
        return missingOrMistyped(QStringLiteral("permissions"), QStringLiteral("a list of texts"));
    manifest.permissions = *permissions;

    if (!isAbsent(json, QStringLiteral("networkOrigins"))) {
        manifest.networkOrigins = stringList(json.value(QLatin1String("networkOrigins")));
        if (!manifest.networkOrigins)
            return mistyped(QStringLiteral("networkOrigins"), QStringLiteral("a list of texts"));
    }

    if (!isAbsent(json, QStringLiteral("preferredWidth"))) {
        const QJsonValue value = json.value(QLatin1String("preferredWidth"));
        if (!value.isDouble())
            return mistyped(QStringLiteral("preferredWidth"), QStringLiteral("a number"));
        manifest.preferredWidth = value.toDouble();
    }

    if (!isAbsent(json, QStringLiteral("boardWidths"))) {
        const QJsonValue value = json.value(QLatin1String("boardWidths"));
        if (!value.isObject())
            return mistyped(QStringLiteral("boardWidths"), QStringLiteral("an object of numbers"));
        QList<QPair<QString, double>> widths;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isDouble())
                return mistyped(QStringLiteral("boardWidths"), QStringLiteral("an object of numbers"));
            widths.append({it.key(), it.value().toDouble()});
        }
        manifest.boardWidths = widths;
    }
    return manifest;
}

QJsonObject WidgetManifest::toJson() const
{
    QJsonObject json{{QStringLiteral("apiVersion"), double(apiVersion)},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("author"), author},
                     {QStringLiteral("entry"), entry},
                     {QStringLiteral("permissions"), QJsonArray::fromStringList(permissions)}};
    if (category)
        json.insert(QStringLiteral("category"), *category);
    if (symbol)
        json.insert(QStringLiteral("symbol"), *symbol);
    if (networkOrigins)
        json.insert(QStringLiteral("networkOrigins"), QJsonArray::fromStringList(*networkOrigins));
    if (preferredWidth)
        json.insert(QStringLiteral("preferredWidth"), *preferredWidth);
    if (boardWidths) {
        QJsonObject widths;
        for (const auto &[board, width] : *boardWidths)
            widths.insert(board, width);
        json.insert(QStringLiteral("boardWidths"), widths);
    }
    return json;
}

QString WidgetManifest::categoryName() const
{
    const QString trimmed = category ? category->trimmed() : QStringLiteral("General");
    if (trimmed.compare(QLatin1String("AI"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("AI");
    QString result;
    result.reserve(trimmed.size());
    bool wordStart = true;
    for (const QChar c : trimmed) {
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = !c.isLetterOrNumber();
    }
    return result;
}

} // namespace tavlora
