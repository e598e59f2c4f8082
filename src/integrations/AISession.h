#pragma once

#include "integrations/CodexActivity.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tavlora {

// One coding-agent session as read from its transcript (JSON lines written
// by Claude Code or Codex): project, model, status, token counts, context
// window and usage limits. Pure value operations, run on the scan's thread.
struct AISession {
    QString id;          // SHA-256 of the transcript's path, lowercase hex
    QString provider;    // "codex" or "claude"
    QString project;
    QString model = QStringLiteral("Unknown model");
    QString status = QStringLiteral("Unknown");
    double updated = 0;  // transcript's modification time, seconds since 1970
    std::optional<double> input;
    std::optional<double> output;
    std::optional<double> cached;
    std::optional<double> total;
    std::optional<double> context;
    std::optional<double> window;
    std::optional<double> responseTokens;
    QJsonArray limits;
    QString usageAt;
    double statusAt = 0; // "updated" of the merged status-line record; not shown
    CodexActivity activity;

    // A session before any of its transcript was read. The project reads
    // "Session " and the last eight characters of the file's base name until
    // a record names the working folder.
    static AISession fresh(const QString &id, const QString &provider, const QString &transcriptPath,
                           double updated);

    // Feeds a block of transcript bytes line by line; lines that are cut off
    // or are no JSON object are skipped.
    static void parse(const QByteArray &block, AISession &session);

    // Interprets one decoded transcript record.
    void consume(const QJsonObject &record);

    // Merges one Claude Code status-line record ("updated", "rate_limits",
    // "context_window").
    void apply(const QJsonObject &status);

    // What widgets receive; unknown counts are left out.
    QJsonObject snapshot() const;

    bool operator==(const AISession &) const = default;

private:
    void consumeClaude(const QJsonObject &record, const QString &type);
    void consumeCodex(const QJsonObject &record, const QString &type, const QJsonObject &payload);
};

} // namespace tavlora
