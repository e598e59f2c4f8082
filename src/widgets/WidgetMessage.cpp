/*
 * Parses and checks the messages a widget page posts, and builds the JSON and scripts sent back to
 * it. parse recognises only "ready", "controls" and "command" and returns nothing for any other
 * message, so a malformed message is dropped whole. Numbers from the page pass through jsonInteger
 * or the coordinate check, since every JSON number arrives as a double. widgetReplyScript and
 * widgetActivateScript produce calls into the page's Vorn object.
 */
#include "widgets/WidgetMessage.h"

#include "widgets/WidgetResources.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace tavlora {

namespace {

// Whole numbers beyond this are not exact in a page's script.
constexpr double largestExactInteger = 9007199254740992.0;   // 2^53

bool isControlCoordinate(const QJsonValue &value)
{
    // Strings and booleans are refused even when they spell a number, and so are infinities and
    // values at or beyond the limit.
    if (!value.isDouble())
        return false;
    const double v = value.toDouble();
    return std::isfinite(v) && std::abs(v) < maximumControlCoordinate;
}

std::optional<QList<WidgetControl>> parseControls(const QJsonValue &items)
{
    // The whole list is refused when it is not an array, has more than maximumWidgetControls
    // items, or holds a non-object. An object that fails parseWidgetControl is only skipped, so
    // [{valid control}, {"id":"a"}] yields one control.
    if (!items.isArray())
        return std::nullopt;
    const QJsonArray array = items.toArray();
    if (array.size() > maximumWidgetControls)
        return std::nullopt;
    QList<WidgetControl> controls;
    for (const QJsonValue &item : array) {
        if (!item.isObject())
            return std::nullopt;
        if (const auto control = parseWidgetControl(item))
            controls.append(*control);
    }
    return controls;
}

} // namespace

std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double v = value.toDouble();
    // Accepts whole finite numbers with magnitude up to 2^53 inclusive, which keeps the cast in
    // qint64's range: 3.0 gives 3, while 3.5, 1e300 and NaN give nothing.
    if (!std::isfinite(v) || std::trunc(v) != v || std::abs(v) > largestExactInteger)
        return std::nullopt;
    return static_cast<qint64>(v);
}

std::optional<WidgetControl> parseWidgetControl(const QJsonValue &item)
{
    const QJsonObject object = item.toObject();
    const auto id = jsonInteger(object.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    const QJsonValue x = object.value(QLatin1String("x"));
    const QJsonValue y = object.value(QLatin1String("y"));
    const QJsonValue width = object.value(QLatin1String("width"));
    const QJsonValue height = object.value(QLatin1String("height"));
    for (const QJsonValue &v : {x, y, width, height}) {
        if (!isControlCoordinate(v))
            return std::nullopt;
    }
    // A zero or negative size is refused, while x and y may be negative.
    if (width.toDouble() <= 0 || height.toDouble() <= 0)
        return std::nullopt;
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    // "enabled" defaults to true when it is absent or not a boolean.
    return WidgetControl{*id, QRectF(x.toDouble(), y.toDouble(), width.toDouble(), height.toDouble()),
                         enabled.isBool() ? enabled.toBool() : true};
}

std::optional<WidgetMessage> WidgetMessage::parse(const QJsonValue &body)
{
    const QJsonObject object = body.toObject();
    // toObject turns a non-object body into an empty object, so both a non-object and {} are
    // refused before "type" is read.
    if (!body.isObject() || object.isEmpty())
        return std::nullopt;
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;

    WidgetMessage message;
    const QString name = type.toString();
    if (name == QLatin1String("ready")) {
        message.type = Type::ready;
    } else if (name == QLatin1String("controls")) {
        const auto controls = parseControls(object.value(QLatin1String("items")));
        if (!controls)
            return std::nullopt;
        message.type = Type::controls;
        message.controls = *controls;
    } else if (name == QLatin1String("command")) {
        const auto id = jsonInteger(object.value(QLatin1String("id")));
        const QJsonValue method = object.value(QLatin1String("method"));
        if (!id || !method.isString())
            return std::nullopt;
        message.type = Type::command;
        message.commandID = *id;
        message.method = method.toString();
        // Absent or non-object arguments become an empty object rather than failing the message.
        message.arguments = object.value(QLatin1String("arguments")).toObject();
    } else {
        return std::nullopt;
    }
    return message;
}

bool acceptsWidgetMessage(bool mainFrame, const QUrl &frameUrl)
{
    // Only the main frame of a valid URL on widgetScheme may post; subframes and pages on other
    // schemes are ignored.
    return mainFrame && frameUrl.isValid() && frameUrl.scheme() == QLatin1String(widgetScheme);
}

QJsonObject CommandReply::toJson() const
{
    // "ok" is true exactly when there is no error, and "error" appears only then, e.g.
    // {"error":"…","id":7,"ok":false}.
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("ok"), !error.has_value()}};
    if (error)
        json.insert(QStringLiteral("error"), *error);
    return json;
}

QByteArray compactJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A lone value is written by way of a one-element array, so that numbers
    // and strings come out exactly as they do inside a document.
    QByteArray bytes = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the value 3 the array text is "[3]"; dropping the last and first bytes leaves "3", and
    // the string "a" leaves "\"a\"".
    bytes.chop(1);
    bytes.remove(0, 1);
    return bytes;
}

QString widgetReplyScript(const CommandReply &reply)
{
    // The compact JSON object is also a valid script expression, so it is passed straight in as
    // the call's argument.
    return QStringLiteral("Vorn._reply(")
        + QString::fromUtf8(QJsonDocument(reply.toJson()).toJson(QJsonDocument::Compact)) + QLatin1Char(')');
}

QString widgetActivateScript(qint64 controlID)
{
    return QStringLiteral("Vorn._activate(") + QString::number(controlID) + QLatin1Char(')');
}

} // namespace tavlora
