#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavlora {

// A control a page declares so that a finger can tap it: its frame in the
// widget's points, top-left origin.
struct WidgetControl {
    qint64 id = 0;
    QRectF frame;
    bool enabled = true;

    bool operator==(const WidgetControl &other) const
    {
        return id == other.id && frame.x() == other.frame.x() && frame.y() == other.frame.y()
            && frame.width() == other.frame.width() && frame.height() == other.frame.height()
            && enabled == other.enabled;
    }
};

inline constexpr qsizetype maximumWidgetControls = 100;
// Coordinates at or beyond this magnitude are no control's.
inline constexpr double maximumControlCoordinate = 10000;

// One element of a "controls" message; none when it breaks a rule.
std::optional<WidgetControl> parseWidgetControl(const QJsonValue &item);

// A JSON number that is a whole number a script can hold exactly.
std::optional<qint64> jsonInteger(const QJsonValue &value);

// One message a page posted to the "vorn" handler.
struct WidgetMessage {
    enum class Type { ready, controls, command };

    Type type = Type::ready;
    QList<WidgetControl> controls;   // "controls": the valid items, in page order
    qint64 commandID = 0;            // "command"
    QString method;
    QJsonObject arguments;           // empty unless the page sent an object

    // None for a body the application ignores: not an object, no text
    // "type", an unknown type, malformed "items", or a command without an
    // integer "id" and a text "method".
    static std::optional<WidgetMessage> parse(const QJsonValue &body);
};

// Messages count only from the widget's own page: the main frame of a
// document served by the widget scheme.
bool acceptsWidgetMessage(bool mainFrame, const QUrl &frameUrl);

// The answer to one command.
struct CommandReply {
    qint64 id = 0;
    std::optional<QString> error;   // none: success

    QJsonObject toJson() const;
    bool operator==(const CommandReply &) const = default;
};

// One JSON value as the compact serialiser writes it inside an object or an
// array: objects with their keys sorted, no whitespace. State objects are
// put together from these parts.
QByteArray compactJson(const QJsonValue &value);

// The script texts the application evaluates in a page.
QString widgetReplyScript(const CommandReply &reply);
QString widgetActivateScript(qint64 controlID);

} // namespace tavlora
