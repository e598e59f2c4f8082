/*
 * Reads a freedesktop desktop entry file into the launchable fields of DesktopEntry and checks
 * whether the entry's program is installed. read loads the file through a size-bounded
 * regular-file reader and keeps the first value of each key inside the [Desktop Entry] group. It
 * then picks the best localised Name for the given locale, or for the messages locale from the
 * environment. Escapes are decoded for Name and Icon only; Exec and TryExec are kept as written.
 */
#include "platform/DesktopEntry.h"

#include "platform/RegularFileReader.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace tavlora {

namespace {

// Returns the first non-empty value of LC_ALL, LC_MESSAGES and LANG, or empty when none is set.
QString messagesLocale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The localised keys to look for, best first, as the freedesktop.org
// Desktop Entry standard matches lang_COUNTRY.ENCODING@MODIFIER.
QStringList localeSuffixes(const QString &locale)
{
    // For "de_DE.UTF-8@euro" this takes modifier "euro", drops ".UTF-8", then splits off country
    // "DE" and lang "de". The result is de_DE@euro, de_DE, de@euro, de.
    QString rest = locale;
    QString modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    QString country;
    if (const qsizetype underscore = rest.indexOf(u'_'); underscore >= 0) {
        country = rest.mid(underscore + 1);
        rest.truncate(underscore);
    }
    const QString lang = rest;
    // C and POSIX give no suffixes, so only the plain Name is used.
    if (lang.isEmpty() || lang == QStringLiteral("C") || lang == QStringLiteral("POSIX"))
        return {};
    QStringList suffixes;
    if (!country.isEmpty() && !modifier.isEmpty())
        suffixes << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        suffixes << lang + u'_' + country;
    if (!modifier.isEmpty())
        suffixes << lang + u'@' + modifier;
    suffixes << lang;
    return suffixes;
}

// A string value with its escapes (\s \n \t \r \\) read.
QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end of the value is kept as it is.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        // Any other escaped character, backslash included, stands for itself.
        default: out += next; break;
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString &path, const QString &locale)
{
    // An unreadable, non-regular or oversized file gives no entry.
    const Result<BoundedFile> file = readRegularFile(path, sizeLimit, FileLinks::FollowToRegularFile);
    if (!file || file->tooLarge)
        return std::nullopt;

    // The keys of the main group, the first of each kept.
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (const QByteArray &raw : file->bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header stops collection until [Desktop Entry] appears again.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq <= 0 skips lines that have no = or that have an empty key.
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    if (keys.value(QStringLiteral("Type")) != QStringLiteral("Application"))
        return std::nullopt;
    const QString exec = keys.value(QStringLiteral("Exec"));
    if (exec.isEmpty())
        return std::nullopt;
    QString name = keys.value(QStringLiteral("Name"));
    // Name[...] keys are tried from the best suffix down, and the first non-empty one replaces the
    // plain Name.
    for (const QString &suffix : localeSuffixes(locale.isEmpty() ? messagesLocale() : locale)) {
        const QString localised = keys.value(QStringLiteral("Name[") + suffix + u']');
        if (!localised.isEmpty()) {
            name = localised;
            break;
        }
    }
    return DesktopEntry{QFileInfo(path).fileName(), unescaped(name), exec, keys.value(QStringLiteral("TryExec")),
                        unescaped(keys.value(QStringLiteral("Icon")))};
}

bool DesktopEntry::resolvable() const
{
    // Without TryExec, only the first word of Exec counts, after splitting it like a command line
    // so that quoted words are respected.
    const QString program = !tryExec.isEmpty() ? tryExec : QProcess::splitCommand(exec).value(0);
    if (program.isEmpty())
        return false;
    // A program given with a slash must be an absolute path to an executable file. A relative path
    // such as bin/app is refused, not looked up.
    if (program.contains(u'/')) {
        const QFileInfo file(program);
        return file.isAbsolute() && file.isFile() && file.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace tavlora
