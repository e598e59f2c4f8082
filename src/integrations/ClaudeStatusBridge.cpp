#include "integrations/ClaudeStatusBridge.h"

#include "integrations/JsonMemberSplice.h"

#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tavlora {

namespace {

constexpr QFile::Permissions scriptMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// The file a path ends at once symbolic links are followed (the path itself
// when it is no link); none for a loop of links. The end may not exist.
std::optional<QString> linkTarget(const QString &path)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return std::nullopt;
}

struct SettingsFile {
    QString target;          // where the rewritten settings go
    std::optional<QByteArray> text;   // none for a missing file
    std::optional<QFile::Permissions> mode;   // of the existing file
};

QString settingsReadError(const QString &reason)
{
    return QStringLiteral("Claude Code settings couldn’t be read: %1").arg(reason);
}

// Only a missing file counts as empty settings; a file that exists but
// cannot be read must not be replaced by one holding just our entry.
Result<SettingsFile> readSettings(const QString &path)
{
    const std::optional<QString> target = linkTarget(path);
    if (!target)
        return Error::fileSystem(settingsReadError(QStringLiteral("too many levels of symbolic links")));
    SettingsFile result{*target, std::nullopt, std::nullopt};
    const Result<BoundedFile> read = readRegularFile(path, ClaudeStatusBridge::settingsSizeLimit,
                                                     FileLinks::FollowToRegularFile);
    if (!read) {
        const QFileInfo info(*target);
        if (!info.exists() && !info.isSymLink())
            return result;
        // A FIFO, device or folder is never opened for a blocking read.
        QString reason = read.error().message;
        if (const qsizetype cut = reason.lastIndexOf(QStringLiteral("”: ")); cut >= 0)
            reason = reason.mid(cut + 3);   // the system's words only
        if (info.isDir())
            reason = QStringLiteral("it is a folder");
        else if (info.exists() && !info.isFile())
            reason = QStringLiteral("it is not a regular file");
        return Error::fileSystem(settingsReadError(reason));
    }
    if (read->tooLarge)
        return Error::fileSystem(settingsReadError(
            QStringLiteral("the file is larger than %1 MB").arg(ClaudeStatusBridge::settingsSizeLimit >> 20)));
    result.text = read->bytes;
    result.mode = QFileInfo(*target).permissions();
    return result;
}

// The settings as an object, checked the way Claude Code reads them.
Result<QJsonObject> decodeSettings(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Qt's reader refuses a lone string or number at the top, which is
    // valid JSON all the same: inside an array it reads as one element.
    const bool scalar = error.error != QJsonParseError::NoError
        && QJsonDocument::fromJson('[' + bytes + ']').array().size() == 1;
    if (error.error != QJsonParseError::NoError && !scalar)
        return Error::decoding(error.errorString());
    if (!document.isObject())
        return Error{QStringLiteral("Claude Code settings are not a JSON object")};
    return document.object();
}

} // namespace

ClaudeStatusBridge::ClaudeStatusBridge(QString support, QString settings, QString fieldReader)
    : m_support(QDir::cleanPath(support))
    , m_settings(QDir::cleanPath(settings))
    , m_fieldReader(std::move(fieldReader))
{
}

ClaudeStatusBridge ClaudeStatusBridge::forUser(const QString &home)
{
    return ClaudeStatusBridge(supportFolder(), home + QStringLiteral("/.claude/settings.json"),
                              helperProgram(QStringLiteral("tavlora-json-field")));
}

QString ClaudeStatusBridge::scriptPath() const
{
    return m_support + QStringLiteral("/claude-status.sh");
}

QString ClaudeStatusBridge::chainPath() const
{
    return m_support + QStringLiteral("/claude-status-chain.sh");
}

QString ClaudeStatusBridge::savedStatusLinePath() const
{
    return m_support + QStringLiteral("/claude-status-previous.json");
}

QString ClaudeStatusBridge::recordFolder() const
{
    return m_support + QStringLiteral("/claude-status");
}

QString ClaudeStatusBridge::shellQuoted(const QString &path)
{
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString ClaudeStatusBridge::plainMessage()
{
    return QStringLiteral("Claude Code reports usage limits after its next response in a new or resumed session.");
}

QString ClaudeStatusBridge::chainMessage()
{
    return QStringLiteral("Your previous status line still runs after Tavlora records each update. "
                          "Claude Code reports usage limits after its next response in a new or resumed session.");
}

// The settings name the script either as written or in its quoted form,
// which differs from the raw path as soon as the path holds an apostrophe.
bool ClaudeStatusBridge::runsScript(const QString &command) const
{
    return command.contains(scriptPath()) || command.contains(shellQuoted(scriptPath()));
}

bool ClaudeStatusBridge::configured() const
{
    const Result<BoundedFile> read = readRegularFile(m_settings, settingsSizeLimit, FileLinks::FollowToRegularFile);
    if (!read || read->tooLarge)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(read->bytes);
    const QJsonValue command =
        document.object().value(QStringLiteral("statusLine")).toObject().value(QStringLiteral("command"));
    return document.isObject() && command.isString() && runsScript(command.toString());
}

QString ClaudeStatusBridge::scriptText() const
{
    QString text = QStringLiteral(
        "#!/bin/sh\n"
        "# Installed by Tavlora. Saves Claude Code status-line data for the Claude widgets, then prints a short "
        "status line.\n"
        "# Prompts and responses are never part of this data. Remove the \"statusLine\" entry from "
        "~/.claude/settings.json to stop.\n"
        "umask 077\n");
    text += QStringLiteral("dir=") + shellQuoted(recordFolder()) + u'\n';
    text += QStringLiteral("chain=") + shellQuoted(chainPath()) + u'\n';
    text += QStringLiteral("reader=") + shellQuoted(m_fieldReader) + u'\n';
    text += QStringLiteral(
        "mkdir -p \"$dir\" 2>/dev/null\n"
        "record=$(mktemp \"$dir/.incoming.XXXXXXXX\" 2>/dev/null) || record=\n"
        "named=\n"
        "if [ -n \"$record\" ]; then\n"
        "\tcat >\"$record\"\n"
        "\tid=$(\"$reader\" session_id \"$record\" 2>/dev/null | tr -cd 'A-Za-z0-9._-' | cut -c1-120)\n"
        "\tif [ -n \"$id\" ] && mv -f \"$record\" \"$dir/$id.json\" 2>/dev/null; then\n"
        "\t\trecord=\"$dir/$id.json\"\n"
        "\t\tnamed=1\n"
        "\tfi\n"
        "fi\n"
        "value() {\n"
        "\t[ -n \"$record\" ] && \"$reader\" \"$1\" \"$record\" 2>/dev/null\n"
        "}\n"
        "percent() {\n"
        "\tn=$(value \"$1\" | cut -d. -f1)\n"
        "\tcase \"$n\" in\n"
        "\t'' | *[!0-9]*) n= ;;\n"
        "\tesac\n"
        "\tprintf '%s' \"$n\"\n"
        "}\n"
        "if [ -s \"$chain\" ]; then\n"
        "\tif [ -n \"$record\" ]; then\n"
        "\t\t/bin/sh \"$chain\" <\"$record\"\n"
        "\telse\n"
        "\t\t/bin/sh \"$chain\"\n"
        "\tfi\n"
        "else\n"
        "\tline=$(value model.display_name)\n"
        "\t[ -n \"$line\" ] || line=Claude\n"
        "\tn=$(percent context_window.used_percentage)\n"
        "\t[ -z \"$n\" ] || line=\"$line · $n% context\"\n"
        "\tn=$(percent rate_limits.five_hour.used_percentage)\n"
        "\t[ -z \"$n\" ] || line=\"$line · 5h $n%\"\n"
        "\tn=$(percent rate_limits.seven_day.used_percentage)\n"
        "\t[ -z \"$n\" ] || line=\"$line · 7d $n%\"\n"
        "\tprintf '%s\\n' \"$line\"\n"
        "fi\n"
        "[ -n \"$named\" ] || [ -z \"$record\" ] || rm -f \"$record\"\n"
        "exit 0\n");
    return text;
}

Result<QString> ClaudeStatusBridge::install() const
{
    // Without its reader the script could name no record: refuse rather
    // than install a status line that silently records nothing.
    if (!QFileInfo(m_fieldReader).isExecutable())
        return Error{QStringLiteral("Tavlora’s status-line helper “%1” is missing; reinstall Tavlora.")
                               .arg(QFileInfo(m_fieldReader).fileName())};
    for (const QString &folder : {m_support, recordFolder()}) {
        if (Result<void> made = ensurePrivateFolder(folder); !made)
            return made.error();
    }
    if (Result<void> written = writeFileAtomically(scriptPath(), scriptText().toUtf8(), scriptMode); !written)
        return written.error();

    Result<SettingsFile> read = readSettings(m_settings);
    if (!read)
        return read.error();
    const SettingsFile &file = read.value();

    // The rewrite changes the "statusLine" entry alone: every other byte of
    // the user's settings stays as written.
    std::optional<JsonMemberSplice> splice;
    std::optional<QByteArray> entry;
    if (file.text) {
        const Result<QJsonObject> settings = decodeSettings(*file.text);
        if (!settings)
            return settings.error();
        splice = JsonMemberSplice::scan(*file.text);
        if (!splice)
            return Error::decoding(settingsReadError(QStringLiteral("its JSON text could not be followed")));
        entry = splice->member(QStringLiteral("statusLine"));
    }
    QJsonObject statusLine = entry ? QJsonDocument::fromJson(*entry).object() : QJsonObject();

    const QJsonValue previous = statusLine.value(QStringLiteral("command"));
    const bool ours = previous.isString() && runsScript(previous.toString());
    // The user's own entry as it was written, byte for byte, for the
    // uninstall steps to put back (none: empty); ours, from an earlier
    // connection, never replaces it.
    if (!ours) {
        if (Result<void> saved = writePrivateFile(savedStatusLinePath(), entry.value_or(QByteArray())); !saved)
            return saved.error();
    }
    QString message = plainMessage();
    // A command that already runs our script must never reach the chain
    // file: the script would then run itself without end.
    if (previous.isString() && !previous.toString().isEmpty() && !ours) {
        if (Result<void> chained = writePrivateFile(chainPath(), (previous.toString() + u'\n').toUtf8()); !chained)
            return chained.error();
        message = chainMessage();
    }
    statusLine.insert(QStringLiteral("type"), QStringLiteral("command"));
    statusLine.insert(QStringLiteral("command"), QString(QStringLiteral("/bin/sh ") + shellQuoted(scriptPath())));
    const QByteArray text = splice
        ? splice->withMember(QStringLiteral("statusLine"), statusLine)
        : QJsonDocument(QJsonObject{{QStringLiteral("statusLine"), statusLine}}).toJson(QJsonDocument::Indented);

    const QString folder = QFileInfo(file.target).absolutePath();
    if (!QDir().mkpath(folder))
        return Error::fileSystem(QStringLiteral("The folder “%1” couldn’t be created.").arg(folder));
    // The settings may hold secrets: a new file is the owner's alone, an
    // existing one keeps its mode.
    if (Result<void> written = writeFileAtomically(file.target, text, file.mode.value_or(ownerOnly)); !written)
        return written.error();
    return message;
}

QHash<QString, QJsonObject> ClaudeStatusBridge::statuses(const QDateTime &now) const
{
    QHash<QString, QJsonObject> result;
    const QFileInfoList entries = QDir(recordFolder()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != QLatin1String("json"))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid())
            continue;
        const double updated = double(modified.toMSecsSinceEpoch()) / 1000.0;
        if (double(modified.msecsTo(now)) / 1000.0 > recordLifetimeSeconds) {
            QFile::remove(entry.filePath());
            continue;
        }
        const Result<BoundedFile> read = readRegularFile(entry.filePath(), recordSizeLimit);
        if (!read || read->tooLarge)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(read->bytes);
        if (!document.isObject())
            continue;
        const QJsonObject record = document.object();
        const QJsonValue transcript = record.value(QStringLiteral("transcript_path"));
        if (!transcript.isString())
            continue;
        QJsonObject status{{QStringLiteral("updated"), updated}};
        for (const QString &key : {QStringLiteral("rate_limits"), QStringLiteral("context_window")}) {
            if (record.value(key).isObject())
                status.insert(key, record.value(key));
        }
        result.insert(QDir::cleanPath(transcript.toString()), status);
    }
    return result;
}

} // namespace tavlora
