// tavlora-json-field KEY.PATH FILE
//
// Prints one value of a JSON object file for the Claude Code status-line
// script, which runs under /bin/sh and has no JSON reader of its own: a
// string as it stands, a number in plain decimal notation, a boolean as
// true or false, each followed by a line feed. A missing key, an object, an
// array, null or a file that is not JSON prints nothing and exits with 1,
// as does anything but a regular file of at most 4 MiB.
#include "platform/RegularFileReader.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <cstdio>

namespace {

// Status-line objects are a few kilobytes; anything far larger is not one.
constexpr qint64 sizeLimit = 4 * 1024 * 1024;

QByteArray text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toUtf8();
    if (value.isBool())
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    if (value.isDouble())
        return QByteArray::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const tavlora::Result<tavlora::BoundedFile> file =
        tavlora::readRegularFile(QString::fromLocal8Bit(argv[2]), sizeLimit);
    if (!file || file->tooLarge)
        return 1;
    const QJsonDocument document = QJsonDocument::fromJson(file->bytes);
    if (!document.isObject())
        return 1;
    QJsonValue value = document.object();
    for (const QString &key : QString::fromUtf8(argv[1]).split(u'.')) {
        if (!value.isObject())
            return 1;
        value = value.toObject().value(key);
    }
    if (!value.isString() && !value.isBool() && !value.isDouble())
        return 1;
    const QByteArray out = text(value) + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
