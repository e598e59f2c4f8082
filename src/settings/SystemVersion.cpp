/*
 * Reads the distribution's version from an os-release file and gives it as "major.minor.patch", or
 * "0.0.0" when it is unknown. Only the first line that starts with `VERSION_ID=` is used. Its
 * value is unquoted in the shell style before its numbers are parsed.
 */
#include "settings/SystemVersion.h"

#include "platform/RegularFileReader.h"
#include "settings/AppRelease.h"

#include <QFileInfo>

namespace tavlora {

namespace {

// A shell-style value: quotes removed, backslash escapes resolved.
QString unquote(const QString &raw)
{
    // `trimmed` also removes a trailing '\r', so files with CRLF line endings still parse.
    QString value = raw.trimmed();
    // Quotes are removed only when they match at both ends: `"22.04"` becomes 22.04, while
    // `"22.04` is kept as it stands.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the next character is kept as it stands, so `\"` gives `"`. A
        // lone backslash at the end is kept.
        if (value[i] == u'\\' && i + 1 < value.size())
            ++i;
        result += value[i];
    }
    return result;
}

} // namespace

QString distributionVersion(const QString &osReleaseFile)
{
    const QString none = QStringLiteral("0.0.0");
    // /etc/os-release is a link to /usr/lib/os-release on most systems.
    const Result<BoundedFile> file = readRegularFile(osReleaseFile, 64 * 1024, FileLinks::FollowToRegularFile);
    // A file over 64 KiB, or one that cannot be read, is treated as having no version.
    if (!file || file->tooLarge)
        return none;
    const QStringList lines = QString::fromUtf8(file->bytes).split(u'\n');
    for (const QString &line : lines) {
        // The match is case-sensitive and exact at the start of the line, so an indented key is
        // not recognised.
        if (!line.startsWith(QStringLiteral("VERSION_ID=")))
            continue;
        // 11 is the length of "VERSION_ID=". A value that cannot be parsed gives "0.0.0" at once
        // and does not fall through to later lines.
        const auto version = AppRelease::components(unquote(line.mid(11)));
        if (!version)
            return none;
        return QStringLiteral("%1.%2.%3").arg((*version)[0]).arg((*version)[1]).arg((*version)[2]);
    }
    return none;
}

QString distributionVersion()
{
    const QString etc = QStringLiteral("/etc/os-release");
    // `QFileInfo::exists` is false for a broken link, so a dangling /etc/os-release falls back to
    // the /usr/lib copy.
    return distributionVersion(QFileInfo::exists(etc) ? etc : QStringLiteral("/usr/lib/os-release"));
}

} // namespace tavlora
