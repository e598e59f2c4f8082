// tavlora-json-field KEY.PATH FILE
//
// Prints one value of a JSON object file for the Claude Code status-line
// script, which runs under /bin/sh and has no JSON reader of its own: a
// string as it stands, a number in plain decimal notation, a boolean as
// true or false, each followed by a line feed. A missing key, an object, an
// array, null or a file that is not JSON prints nothing and exits with 1,
// as does anything but a regular file of at most 4 MiB.
//
// tavlora-json-field --put KEY VALUE-FILE FILE
//
// Sets the top-level member KEY of the JSON object in FILE to the JSON text
// in VALUE-FILE, byte for byte, or removes the member when VALUE-FILE is
// empty; every other byte of FILE stays as it is. The uninstall steps give
// Claude Code its own status line back with it. FILE is replaced whole (a
// link to it stays a link, its mode stays); on an error it is left as it
// was, the reason goes to standard error and the exit status is 1.
#include "integrations/JsonMemberSplice.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFileReader.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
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

int print(const QString &path, const QString &keyPath)
{
    const tavlora::Result<tavlora::BoundedFile> file = tavlora::readRegularFile(path, sizeLimit);
    if (!file || file->tooLarge)
        return 1;
    const QJsonDocument document = QJsonDocument::fromJson(file->bytes);
    if (!document.isObject())
        return 1;
    QJsonValue value = document.object();
    for (const QString &key : keyPath.split(u'.')) {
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

int fail(const QString &message)
{
    std::fprintf(stderr, "tavlora-json-field: %s\n", message.toUtf8().constData());
    return 1;
}

tavlora::Result<QByteArray> readWhole(const QString &path)
{
    const tavlora::Result<tavlora::BoundedFile> file =
        tavlora::readRegularFile(path, sizeLimit, tavlora::FileLinks::FollowToRegularFile);
    if (!file)
        return file.error();
    if (file->tooLarge)
        return tavlora::Error{QStringLiteral("“%1” is larger than 4 MiB").arg(path)};
    return file->bytes;
}

int put(const QString &key, const QString &valuePath, const QString &path)
{
    const tavlora::Result<QByteArray> value = readWhole(valuePath);
    if (!value)
        return fail(value.error().message);
    // Qt reads no lone string or number at the top: inside an array it does.
    if (!value->isEmpty() && QJsonDocument::fromJson('[' + *value + ']').array().size() != 1)
        return fail(QStringLiteral("“%1” holds no single JSON value").arg(valuePath));
    const tavlora::Result<QByteArray> settings = readWhole(path);
    if (!settings)
        return fail(settings.error().message);
    const std::optional<tavlora::JsonMemberSplice> splice = QJsonDocument::fromJson(*settings).isObject()
        ? tavlora::JsonMemberSplice::scan(*settings)
        : std::nullopt;
    if (!splice)
        return fail(QStringLiteral("“%1” is not a JSON object").arg(path));
    const QByteArray changed = value->isEmpty() ? splice->withoutMember(key) : splice->withMemberText(key, *value);
    if (const tavlora::Result<void> written =
            tavlora::writeFileAtomically(path, changed, QFileInfo(path).permissions());
        !written)
        return fail(written.error().message);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--put")
        return put(QString::fromUtf8(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (argc != 3)
        return 2;
    return print(QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[1]));
}
