/*
 * Reads a widget manifest from JSON bytes into WidgetManifest and writes it back out. decode
 * checks that the bytes parse to an object. fromJson turns a JsonDecodeError from the json helpers
 * into a decoding Result. decodeManifest reads the keys one after another, so the first bad key
 * ends decoding. toJson writes the same keys and leaves out optional ones that are absent, and
 * categoryName formats the category for display.
 */
#include "widgets/WidgetManifest.h"

#include "model/JsonDecode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tavlora {

namespace {

QStringList stringList(const QJsonValue &value, const QString &key)
{
    QStringList list;
    // Every item is read under the list's own key, so an error in any item names the list rather
    // than a position in it.
    for (const QJsonValue &item : json::array(value, key))
        list.append(json::string(item, key));
    return list;
}

WidgetManifest decodeManifest(const QJsonObject &object)
{
    using namespace json;
    // apiVersion is bounded by ±2^53 because JSON numbers arrive as doubles, which hold every
    // whole number exactly only up to that size.
    constexpr qint64 exactDoubleLimit = qint64(1) << 53;
    WidgetManifest manifest;
    manifest.apiVersion = integer(required(object, QStringLiteral("apiVersion")), QStringLiteral("apiVersion"),
                                  -exactDoubleLimit, exactDoubleLimit);
    // text requires the key and a string value; optionalText gives nothing when json::optional
    // finds no value, and otherwise still requires a string.
    const auto text = [&object](const QString &key) { return string(required(object, key), key); };
    const auto optionalText = [&object](const QString &key) -> std::optional<QString> {
        if (const auto value = optional(object, key))
            return string(*value, key);
        return std::nullopt;
    };
    manifest.id = text(QStringLiteral("id"));
    manifest.name = text(QStringLiteral("name"));
    manifest.version = text(QStringLiteral("version"));
    manifest.author = text(QStringLiteral("author"));
    manifest.category = optionalText(QStringLiteral("category"));
    manifest.symbol = optionalText(QStringLiteral("symbol"));
    manifest.entry = text(QStringLiteral("entry"));
    manifest.permissions = stringList(required(object, QStringLiteral("permissions")), QStringLiteral("permissions"));
    if (const auto origins = optional(object, QStringLiteral("networkOrigins")))
        manifest.networkOrigins = stringList(*origins, QStringLiteral("networkOrigins"));
    if (const auto width = optional(object, QStringLiteral("preferredWidth")))
        manifest.preferredWidth = number(*width, QStringLiteral("preferredWidth"));
    if (const auto widths = optional(object, QStringLiteral("boardWidths"))) {
        QList<QPair<QString, double>> list;
        // Each width must be a number and is reported under the "boardWidths" key; {"home": 320}
        // becomes the single pair ("home", 320).
        const QJsonObject byBoard = json::object(*widths, QStringLiteral("boardWidths"));
        for (auto it = byBoard.begin(); it != byBoard.end(); ++it)
            list.append({it.key(), number(it.value(), QStringLiteral("boardWidths"))});
        manifest.boardWidths = list;
    }
    return manifest;
}

} // namespace

const QStringList &WidgetManifest::supportedPermissions()
{
    // Built once on the first call; every later call returns the same list.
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
    // A syntax error reports Qt's error text and the byte offset where parsing stopped.
    if (parseError.error != QJsonParseError::NoError)
        return Error::decoding(
            QStringLiteral("The manifest is not valid JSON: %1 at offset %2")
                .arg(parseError.errorString())
                .arg(parseError.offset));
    // Valid JSON that is not an object, such as an array, fails here before any key is read.
    if (!document.isObject())
        return Error::decoding(QStringLiteral("The manifest is not a JSON object"));
    return fromJson(document.object());
}

Result<WidgetManifest> WidgetManifest::fromJson(const QJsonObject &json)
{
    try {
        // Only JsonDecodeError is caught and turned into an error Result with the helper's
        // message; any other exception propagates to the caller.
        return decodeManifest(json);
    } catch (const JsonDecodeError &error) {
        return Error::decoding(QStringLiteral("The manifest could not be read: ") + error.message);
    }
}

QJsonObject WidgetManifest::toJson() const
{
    // apiVersion is written as a double, which is exact for every value decode accepts, since
    // those lie within ±2^53.
    QJsonObject json{{QStringLiteral("apiVersion"), double(apiVersion)},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("author"), author},
                     {QStringLiteral("entry"), entry},
                     {QStringLiteral("permissions"), QJsonArray::fromStringList(permissions)}};
    // Absent optionals are left out entirely rather than written as null.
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
    // An absent category becomes "General". A present one is trimmed, so "  smart home " becomes
    // "Smart Home".
    const QString trimmed = category ? category->trimmed() : QStringLiteral("General");
    if (trimmed.compare(QLatin1String("AI"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("AI");
    QString result;
    result.reserve(trimmed.size());
    bool wordStart = true;
    // Each character's case depends only on whether the previous character was white space, so
    // every later letter of a word is lowered: "iOS tools" becomes "Ios Tools".
    for (const QChar c : trimmed) {
        result.append(wordStart ? c.toUpper() : c.toLower());
        // Words are separated by white space only, so "it's" stays one word.
        wordStart = c.isSpace();
    }
    return result;
}

} // namespace tavlora
