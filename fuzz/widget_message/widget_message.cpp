// The page-protocol message: parsing is deterministic, and what it accepts
// is what the application can answer exactly.
#include "FuzzCheck.h"

#include "widgets/WidgetMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    // Without a parse error the document is an object or an array, so arrays reach
    // `WidgetMessage::parse` too and must be refused or handled there.
    const QJsonValue body = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const auto first = WidgetMessage::parse(body);
    const auto again = WidgetMessage::parse(body);
    FUZZ_CHECK(first.has_value() == again.has_value());
    if (!first)
        return 0;
    FUZZ_CHECK(first->type == again->type);
    FUZZ_CHECK(first->controls.size() == again->controls.size());
    for (const WidgetControl &control : first->controls) {
        // Every accepted control frame must be finite in position and size, so NaN or infinite
        // numbers in the message must be rejected or replaced by the parser.
        FUZZ_CHECK(std::isfinite(control.frame.x()) && std::isfinite(control.frame.y()));
        FUZZ_CHECK(std::isfinite(control.frame.width()) && std::isfinite(control.frame.height()));
    }
    if (first->type == WidgetMessage::Type::command) {
        FUZZ_CHECK(!first->method.isNull());
        // The reply carries the same id back to the page.
        const QString script = widgetReplyScript(CommandReply{first->commandID, std::nullopt});
        // Takes the script from its 12th character and drops its last character, assuming the
        // reply is a fixed 12-character prefix, one JSON object and one closing character. If
        // `widgetReplyScript` changes that wrapping, this slice stops yielding JSON and the id
        // check fails.
        const QByteArray json = script.mid(12, script.size() - 13).toUtf8();
        const QJsonObject reply = QJsonDocument::fromJson(json).object();
        // The id must survive being written as a JSON number and read back by `jsonInteger`, so
        // the parser may only accept command ids that round-trip exactly.
        FUZZ_CHECK(jsonInteger(reply.value(QStringLiteral("id"))) == first->commandID);
    }
    return 0;
}
