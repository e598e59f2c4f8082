#include "settings/AppRelease.h"

#include "widgets/TextLength.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace tavlora {

namespace {

const Error badServerResponse{QStringLiteral("The server’s answer was not a valid release.")};

bool isAsciiDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<VersionTriple> AppRelease::components(const QString &text)
{
    const QStringList pieces = text.split(u'.', Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    VersionTriple result{0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        if (!isAsciiDigits(piece))
            return std::nullopt;
        // Leading zeros are allowed: strip them before the length test so
        // "000001" reads as 1 and a long run of digits cannot overflow.
        qsizetype first = 0;
        while (first < piece.size() - 1 && piece[first] == u'0')
            ++first;
        if (piece.size() - first > 6)
            return std::nullopt;
        const int value = piece.mid(first).toInt();
        if (value > maximumVersionPiece)
            return std::nullopt;
        result[size_t(i)] = value;
    }
    return result;
}

Result<AppRelease> AppRelease::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Error::decoding(QStringLiteral("The release feed is not a JSON object."));
    const QJsonObject object = document.object();
    auto text = [&](const char *key, QString &into) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return false;
        into = value.toString();
        return true;
    };
    AppRelease release;
    if (!text("version", release.version) || !text("minimumSystemVersion", release.minimumSystemVersion)
        || !text("downloadURL", release.downloadURL) || !text("notes", release.notes))
        return Error::decoding(QStringLiteral("The release feed lacks a text field."));
    // A JSON number that is a whole number within 64 bits.
    const QJsonValue build = object.value(QStringLiteral("build"));
    const double number = build.toDouble(std::nan(""));
    if (!build.isDouble() || !std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e15)
        return Error::decoding(QStringLiteral("The release feed’s build is not an integer."));
    release.build = qint64(number);
    return release;
}

namespace {

// "." or "..", also percent-encoded (%2e) and with a backslash for a slash,
// which browsers read the same way in an https URL.
bool hasDotSegment(const QString &path)
{
    QString separated = path;
    separated.replace(u'\\', u'/');
    for (const QString &segment : separated.split(u'/')) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
        if (decoded == QLatin1String(".") || decoded == QLatin1String(".."))
            return true;
    }
    return false;
}

} // namespace

Result<bool> AppRelease::isNewer(const QString &installedVersion, qint64 installedBuild, const QString &system,
                                 const QString &releaseHost) const
{
    const auto offered = components(version);
    const auto installed = components(installedVersion);
    const auto minimum = components(minimumSystemVersion);
    const auto running = components(system);
    if (!offered || !installed || !minimum || !running)
        return badServerResponse;
    if (build < 1)
        return badServerResponse;
    if (graphemeCount(notes) > maximumNotesLength)
        return badServerResponse;

    // Compared as text: a URL parser would lower-case the scheme and host
    // and drop a default port, and both must match exactly.
    const QString origin = QStringLiteral("https://") + releaseHost;
    if (releaseHost.isEmpty() || !downloadURL.startsWith(origin + u'/'))
        return badServerResponse;   // another scheme or host, a user, a password or a port
    const QString path = downloadURL.mid(origin.size());
    if (path.contains(u'?') || path.contains(u'#') || !QUrl(downloadURL, QUrl::StrictMode).isValid())
        return badServerResponse;
    if (!path.startsWith(downloadPathPrefix) || !path.endsWith(downloadPathSuffix))
        return badServerResponse;
    if (hasDotSegment(path))
        return badServerResponse;   // a browser would resolve it to another path

    if (*running < *minimum)
        return false;
    if (*installed < *offered)
        return true;
    if (*installed == *offered)
        return installedBuild < build;
    return false;
}

qint64 buildNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace tavlora
