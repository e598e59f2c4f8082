// "preferences.json": a file that decodes re-encodes to bytes that decode
// to the same preferences; a refused file is refused again with the same
// message.
#include "FuzzCheck.h"

#include "model/JsonDecode.h"
#include "model/Preferences.h"

#include <QJsonDocument>

using namespace tavlora;

namespace {

// Anything that is not a JSON object, including unparseable bytes, reaches `Preferences::fromJson`
// as a null value, so that decoder alone decides refusal. A refusal arrives as a
// `JsonDecodeError`, whose message is stored through `message` (which must not be null) before
// nullopt is returned.
std::optional<Preferences> decode(const QByteArray &bytes, QString *message)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    try {
        return Preferences::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    } catch (const JsonDecodeError &error) {
        *message = error.message;
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QString message;
    QString againMessage;
    const auto first = decode(input, &message);
    const auto again = decode(input, &againMessage);
    FUZZ_CHECK(first.has_value() == again.has_value());
    if (!first) {
        FUZZ_CHECK(message == againMessage);
        return 0;
    }
    // The round trip is checked on compact encoded bytes rather than on `Preferences` equality.
    // Re-encoding the decoded value must reproduce `encoded` byte for byte, so `toJson` has to be
    // stable across one decode.
    const QByteArray encoded = QJsonDocument(first->toJson()).toJson(QJsonDocument::Compact);
    QString roundTripMessage;
    const auto decoded = decode(encoded, &roundTripMessage);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(QJsonDocument(decoded->toJson()).toJson(QJsonDocument::Compact) == encoded);
    return 0;
}
