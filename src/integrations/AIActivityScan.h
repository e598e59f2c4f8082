#pragma once

#include "integrations/AISession.h"
#include "integrations/ClaudeStatusBridge.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>

namespace tavlora {

// One transcript the scan follows.
struct TranscriptFile {
    QString path;
    QString provider;   // "codex" or "claude"
    bool operator==(const TranscriptFile &) const = default;
};

// The background part of a coding-agent activity refresh. It works on
// copies only, so it can run off the main thread.
struct AIActivityScan {
    static constexpr int newestPerRoot = 6;
    static constexpr qint64 headBytes = 65'536;
    static constexpr qint64 tailBytes = 2'097'152;

    struct Input {
        QString home;
        QList<TranscriptFile> files;   // the previous walk's choice
        bool walk = false;             // look for transcripts again
        ClaudeStatusBridge bridge;
        QHash<QString, AISession> cache;   // by transcript path as walked
        QDateTime now;
    };

    struct Output {
        QList<TranscriptFile> files;
        QHash<QString, AISession> cache;
        bool configured = false;
    };

    static Output run(const Input &input);

    // The newest transcripts of both agents' session folders below `home`,
    // Codex first: at most six per folder, hidden items, links and
    // "subagents" folders left out.
    static QList<TranscriptFile> walk(const QString &home);

    // Reads a transcript's head and the stretch it ends with into `session`.
    static void read(QIODevice &transcript, AISession &session);

    // The session id of a transcript path.
    static QString sessionId(const QString &path);
};

} // namespace tavlora
