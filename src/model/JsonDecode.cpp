/*
 * Implements the checked accessors declared beside JsonDecodeError. Each one tests for the JSON
 * type it expects and otherwise throws a JsonDecodeError whose message starts with the caller's
 * label. Decoders can then chain required() into a typed accessor, and a failure names the key
 * that had the wrong shape.
 */
#include "model/JsonDecode.h"

#include <cmath>

namespace tavlora::json {

void fail(const QString &message)
{
    throw JsonDecodeError{message};
}

QJsonObject object(const QJsonValue &value, const QString &what)
{
    if (!value.isObject())
        fail(what + QStringLiteral(": expected an object"));
    return value.toObject();
}

QJsonArray array(const QJsonValue &value, const QString &what)
{
    if (!value.isArray())
        fail(what + QStringLiteral(": expected an array"));
    return value.toArray();
}

QString string(const QJsonValue &value, const QString &what)
{
    if (!value.isString())
        fail(what + QStringLiteral(": expected a string"));
    return value.toString();
}

double number(const QJsonValue &value, const QString &what)
{
    if (!value.isDouble())
        fail(what + QStringLiteral(": expected a number"));
    return value.toDouble();
}

bool boolean(const QJsonValue &value, const QString &what)
{
    if (!value.isBool())
        fail(what + QStringLiteral(": expected a boolean"));
    return value.toBool();
}

qint64 integer(const QJsonValue &value, const QString &what, qint64 lowest, qint64 highest)
{
    const double v = number(value, what);
    // NaN and any fraction fail, but infinities pass this test and are clamped below; for example,
    // 2.5 fails while 1e30 with highest 100 returns 100.
    if (std::isnan(v) || (std::isfinite(v) && std::trunc(v) != v))
        fail(what + QStringLiteral(": expected a whole number"));
    // The bounds are compared as doubles, so a value at or beyond a bound never reaches the qint64
    // cast and cannot overflow it.
    if (v <= double(lowest))
        return lowest;
    if (v >= double(highest))
        return highest;
    return qint64(v);
}

QJsonValue required(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    // An explicit JSON null is treated exactly like an absent key.
    if (v.isUndefined() || v.isNull())
        fail(key + QStringLiteral(": missing"));
    return v;
}

std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    // Null and absent both give none, so a writer may omit the key or store null.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return v;
}

} // namespace tavlora::json
