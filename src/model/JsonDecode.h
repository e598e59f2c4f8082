#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavlora {

// Thrown by the fromJson functions of stored records when a value has the
// wrong shape. Callers outside the decoders use decodeJson() instead.
struct JsonDecodeError {
    QString message;
};

// Small checked accessors that name the offending key in their error.
namespace json {

[[noreturn]] void fail(const QString &message);

QJsonObject object(const QJsonValue &value, const QString &what);
QJsonArray array(const QJsonValue &value, const QString &what);
QString string(const QJsonValue &value, const QString &what);
double number(const QJsonValue &value, const QString &what);
bool boolean(const QJsonValue &value, const QString &what);

// A whole number; fractions and non-numbers are errors, magnitudes beyond
// the range are clamped to it (computed in double, so nothing overflows).
qint64 integer(const QJsonValue &value, const QString &what, qint64 lowest, qint64 highest);

// A key that must be present (null counts as missing).
QJsonValue required(const QJsonObject &object, const QString &key);
// A key that may be missing or null.
std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key);

} // namespace json

// Decodes with T::fromJson, reporting a failure as none (and its message).
template <typename T>
std::optional<T> decodeJson(const QJsonValue &value, QString *error = nullptr)
{
    try {
        return T::fromJson(value);
    } catch (const JsonDecodeError &e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}

} // namespace tavlora
