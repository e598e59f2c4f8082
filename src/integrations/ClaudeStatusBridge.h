#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

namespace tavlora {

// Connects Claude Code's status line to the application: install() puts a
// small shell script into the support folder and points the "statusLine"
// entry of Claude Code's settings at it; the script keeps each status-line
// object it receives as one record per session ("claude-status/<id>.json")
// and prints a short status line, or runs the user's previous status-line
// command kept in the chain file; the user's entry itself is kept as it
// stood for the uninstall steps to put back. statuses() reads the records back for the
// activity scan. A plain value holding its paths only.
class ClaudeStatusBridge {
public:
    static constexpr double recordLifetimeSeconds = 2'592'000;   // 30 days
    static constexpr qint64 recordSizeLimit = 262'144;
    // Claude Code's settings are a few kilobytes; far more is no settings
    // file and is not read into memory.
    static constexpr qint64 settingsSizeLimit = 1 << 20;

    // `fieldReader` is the JSON field reader the script calls
    // (tavlora-json-field).
    ClaudeStatusBridge(QString support, QString settings, QString fieldReader);

    // The per-user bridge: the per-user support folder, Claude Code's
    // settings in `home`, the field reader beside the running executable.
    static ClaudeStatusBridge forUser(const QString &home);

    const QString &support() const { return m_support; }
    const QString &settings() const { return m_settings; }
    const QString &fieldReader() const { return m_fieldReader; }
    QString scriptPath() const;
    QString chainPath() const;
    // The "statusLine" entry the user had before connecting, its JSON text
    // exactly as it stood (empty when there was none).
    QString savedStatusLinePath() const;
    QString recordFolder() const;

    // Whether Claude Code's settings run our script; false when they cannot
    // be read.
    bool configured() const;
    // The text of the status-line script.
    QString scriptText() const;
    // Writes the script and points Claude Code's settings at it; the message
    // for the user.
    Result<QString> install() const;
    // The status-line records by standardised transcript path: "updated"
    // plus "rate_limits" and "context_window" where the record has them.
    // Deletes records older than 30 days (as of `now`). Never fails.
    QHash<QString, QJsonObject> statuses(const QDateTime &now) const;

    // A path as one shell word: in apostrophes, each apostrophe as '\''.
    static QString shellQuoted(const QString &path);
    static QString plainMessage();
    static QString chainMessage();

private:
    bool runsScript(const QString &command) const;

    QString m_support;
    QString m_settings;
    QString m_fieldReader;
};

} // namespace tavlora
