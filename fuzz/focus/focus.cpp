// "focus.json" and "focus-copies.json": a timer that decodes re-encodes to
// bytes that decode to the same timer; a refused one is refused again with
// the same message. The first input byte picks the file.
#include "FuzzCheck.h"

#include "model/FocusSession.h"
#include "model/JsonDecode.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tavlora;

namespace {

QByteArray encoded(const FocusSession &session)
{
    return QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact);
}

std::optional<FocusSession> decode(const QJsonValue &value, QString *message)
{
    try {
        return FocusSession::fromJson(value);
    } catch (const JsonDecodeError &error) {
        *message = error.message;
        return std::nullopt;
    }
}

void check(const QJsonValue &value)
{
    QString message;
    QString againMessage;
    const auto first = decode(value, &message);
    const auto again = decode(value, &againMessage);
    FUZZ_CHECK(first.has_value() == again.has_value());
    if (!first) {
        FUZZ_CHECK(message == againMessage);
        return;
    }
    const QByteArray bytes = encoded(*first);
    QString roundTripMessage;
    const auto decoded = decode(QJsonDocument::fromJson(bytes).object(), &roundTripMessage);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(encoded(*decoded) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data + 1, size - 1));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    if (data[0] & 1) {
        // A copies file: one timer per widget instance.
        for (auto it = object.begin(); it != object.end(); ++it)
            check(it.value());
    } else {
        check(object);
    }
    return 0;
}
