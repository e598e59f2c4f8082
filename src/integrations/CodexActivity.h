#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <map>

namespace tavlora {

// What one Codex session is doing now and which actions it finished last,
// replayed from its transcript records. A plain value: every time in it
// comes from the records' own timestamps.
struct CodexActivity {
    struct Call {
        QString operation;
        double start = 0;
        bool operator==(const Call &) const = default;
    };

    static constexpr int recentLimit = 4;

    QString operation;
    double since = 0;      // seconds since 1970; 0 without a usable timestamp
    bool active = false;
    QJsonArray recent;     // finished actions, newest first
    std::map<QString, Call> pending;   // tool calls not answered yet, by call id
    QSet<QString> seen;    // completed item ids already entered into `recent`

    // One step for one decoded transcript record; records it does not
    // understand change nothing.
    void consume(const QJsonObject &record);

    // "operation", "since", "active" and "recent".
    QJsonObject snapshot() const;

    // The operation text of a tool name.
    static QString label(const QString &name);
    // An ISO 8601 internet date-time (with or without fractional seconds) in
    // seconds since 1970; 0 for anything else.
    static double time(const QJsonValue &value);

    bool operator==(const CodexActivity &) const = default;

private:
    void enter(const QString &text, double at);
    void addFinished(QJsonObject entry);
    void handleCallOutput(const QJsonObject &payload, double at);
    void handleCompletedItem(const QJsonObject &payload, double at);
};

} // namespace tavlora
