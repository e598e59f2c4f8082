/*
 * Turns a stream of Codex session records into a live status: what the agent is doing now, since
 * when, whether a task is running, and a newest-first list of finished actions. consume() is the
 * entry point for each record; it routes tool calls, their outputs and completed items to the
 * helpers below. Open tool calls are held in `pending` by call id until their output arrives, and
 * `seen` keeps item ids so a completed item is listed once. snapshot() packages the state for
 * readers and may be called between any two records.
 */
#include "integrations/CodexActivity.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

// A value of any other JSON type, null included, yields `fallback`.
QString stringOr(const QJsonValue &value, const QString &fallback = {})
{
    return value.isString() ? value.toString() : fallback;
}

// Only a finite number with no fraction passes, so an exit code of 1.5 or a string "1" does not
// count as a whole number.
bool isWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number;
}

// The checks run in order and the first hit wins: a command parsed as both a read and a search
// reads as "Reading files".
QString completedCommandText(const QJsonObject &item)
{
    const QJsonArray parsed = item.value(QStringLiteral("parsed_cmd")).toArray();
    const auto anyOfType = [&](const QString &type) {
        return std::any_of(parsed.begin(), parsed.end(), [&](const QJsonValue &entry) {
            return stringOr(entry.toObject().value(QStringLiteral("type"))).toLower() == type;
        });
    };
    if (anyOfType(QStringLiteral("read")))
        return QStringLiteral("Reading files");
    if (anyOfType(QStringLiteral("search")))
        return QStringLiteral("Searching files");
    // A runner counts only as a whole word, bounded by the text's ends, a space, a semicolon or a
    // newline; "pytest -q" matches, "mypytest" does not.
    static const QRegularExpression tests(
        QStringLiteral("(?:^|[ ;\n])(?:swift test|npm test|pytest|cargo test|go test)(?:$|[ ;\n])"));
    if (tests.match(stringOr(item.value(QStringLiteral("command")))).hasMatch())
        return QStringLiteral("Running tests");
    return QStringLiteral("Running a command");
}

} // namespace

QString CodexActivity::label(const QString &name)
{
    // Matching is by substring of the lowercased name, in table order, so earlier rows win:
    // "web_search" hits "search" before "web" and gives "Searching"; a name matching no row falls
    // back to "Running tools".
    static const std::pair<const char *, const char *> rules[] = {
        {"patch", "Editing code"},        {"edit_file", "Editing code"},
        {"search", "Searching"},          {"web", "Searching"},
        {"read", "Reading files"},        {"view", "Reading files"},
        {"request_user", "Waiting for input"},
        {"wait", "Waiting for a task"},   {"sleep", "Waiting for a task"},
        {"exec_command", "Running a command"},
    };
    const QString lowered = name.toLower();
    for (const auto &[word, text] : rules) {
        if (lowered.contains(QLatin1String(word)))
            return QString::fromUtf8(text);
    }
    return QStringLiteral("Running tools");
}

// Returns seconds since the epoch, or 0 when the value is not a string, strays from the strict
// pattern, or Qt cannot parse it; callers treat 0 as no timestamp.
double CodexActivity::time(const QJsonValue &value)
{
    if (!value.isString())
        return 0;
    // Internet date-time: a full date, a full time with optional fraction and
    // a zone, nothing else.
    static const QRegularExpression internet(QStringLiteral(
        "\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?(?:Z|[+-]\\d{2}:\\d{2})\\z"));
    const QString text = value.toString();
    if (!internet.match(text).hasMatch())
        return 0;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0;
}

void CodexActivity::enter(const QString &text, double at)
{
    // Repeating the running operation keeps its original start time, so the elapsed time is not
    // reset by each new event of the same kind.
    if (operation == text && active)
        return;
    operation = text;
    since = at;
    active = true;
}

void CodexActivity::addFinished(QJsonObject entry)
{
    // Newest first; the oldest entries drop off once the list passes `recentLimit`.
    recent.prepend(entry);
    while (recent.size() > recentLimit)
        recent.removeLast();
}

void CodexActivity::consume(const QJsonObject &record)
{
    const QString type = stringOr(record.value(QStringLiteral("type")));
    const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
    const double at = time(record.value(QStringLiteral("timestamp")));

    if (type == QLatin1String("response_item")) {
        const QString item = stringOr(payload.value(QStringLiteral("type")));
        if (item == QLatin1String("function_call") || item == QLatin1String("custom_tool_call")) {
            const QJsonValue callId = payload.value(QStringLiteral("call_id"));
            if (!callId.isString())
                return;
            const QString text = label(stringOr(payload.value(QStringLiteral("name"))));
            // A repeated call id replaces the earlier call.
            pending[callId.toString()] = Call{text, at};
            enter(text, at);
        } else if (item == QLatin1String("function_call_output") || item == QLatin1String("custom_tool_call_output")) {
            handleCallOutput(payload, at);
        } else if (item == QLatin1String("reasoning")) {
            // Reasoning while a tool call is still open leaves that call's label showing.
            if (pending.empty())
                enter(QStringLiteral("Thinking"), at);
        }
        return;
    }

    if (type != QLatin1String("event_msg"))
        return;
    const QJsonValue event = payload.value(QStringLiteral("type"));
    if (!event.isString())
        return;
    const QString name = event.toString();
    if (name == QLatin1String("task_started")) {
        // A new task drops calls whose outputs never arrived, so they cannot resurface later.
        pending.clear();
        enter(QStringLiteral("Thinking"), at);
    } else if (name == QLatin1String("task_complete") || name == QLatin1String("turn_aborted")) {
        // A finished or interrupted task keeps its final word as the operation, timed from this
        // record, with `active` off.
        active = false;
        operation = name == QLatin1String("task_complete") ? QStringLiteral("Completed") : QStringLiteral("Interrupted");
        since = at;
        pending.clear();
    } else if (name == QLatin1String("item_completed")) {
        handleCompletedItem(payload, at);
    }
}

void CodexActivity::handleCallOutput(const QJsonObject &payload, double at)
{
    const QJsonValue callId = payload.value(QStringLiteral("call_id"));
    if (!callId.isString())
        return;
    const auto found = pending.find(callId.toString());
    // An output without a matching open call, such as a duplicate, changes nothing.
    if (found == pending.end())
        return;
    const Call call = found->second;
    pending.erase(found);

    // A call that started before an action already listed as finished
    // overlapped it; listing it too would show one stretch of work twice.
    const bool overlapped = std::any_of(recent.begin(), recent.end(), [&](const QJsonValue &entry) {
        // A missing "at" reads as 0. Example: a listed action at 100 and a call started at 95
        // means overlap, so the call is not listed.
        return entry.toObject().value(QStringLiteral("at")).toDouble(0) >= call.start;
    });
    if (!overlapped) {
        QJsonObject entry{{QStringLiteral("label"), call.operation},
                          {QStringLiteral("at"), at},
                          {QStringLiteral("failed"), false}};
        // A duration needs both ends; a missing timestamp reads as 0.
        if (call.start > 0 && at > 0)
            entry.insert(QStringLiteral("duration"), std::max(at - call.start, 0.0));
        addFinished(entry);
    }

    // With no call left open, the status moves on to the next step from the output's time.
    if (pending.empty()) {
        enter(QStringLiteral("Preparing next step"), at);
        return;
    }
    // Otherwise the most recently started open call is shown again, timed from its own start
    // rather than from this output.
    auto latest = pending.begin();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->second.start > latest->second.start)
            latest = it;
    }
    operation = latest->second.operation;
    since = latest->second.start;
}

void CodexActivity::handleCompletedItem(const QJsonObject &payload, double at)
{
    const QJsonValue itemValue = payload.value(QStringLiteral("item"));
    if (!itemValue.isObject())
        return;
    const QJsonObject item = itemValue.toObject();
    const QJsonValue id = item.value(QStringLiteral("id"));
    // Items without a string id, and ids already handled, are ignored.
    if (!id.isString() || seen.contains(id.toString()))
        return;
    seen.insert(id.toString());

    const QString type = stringOr(item.value(QStringLiteral("type")));
    QString text;
    if (type == QLatin1String("CommandExecution"))
        text = completedCommandText(item);
    else if (type == QLatin1String("FileChange"))
        text = QStringLiteral("Editing code");
    else if (type == QLatin1String("WebSearch"))
        text = QStringLiteral("Searching the web");
    else if (type == QLatin1String("McpToolCall"))
        text = QStringLiteral("Using an integration");
    else
        return;

    const QJsonValue exitCode = item.value(QStringLiteral("exit_code"));
    // Failed when the exit code is a nonzero whole number or the status reads "failed" in any
    // case.
    const bool failed = (isWholeNumber(exitCode) && exitCode.toDouble() != 0)
        || stringOr(item.value(QStringLiteral("status"))).toLower() == QLatin1String("failed");
    QJsonObject entry{{QStringLiteral("label"), text}, {QStringLiteral("at"), at}, {QStringLiteral("failed"), failed}};
    const QJsonValue started = payload.value(QStringLiteral("started_at_ms"));
    const QJsonValue completed = payload.value(QStringLiteral("completed_at_ms"));
    // Times are in milliseconds: started 1000 and completed 3500 give a duration of 2.5 s; both
    // must be numbers.
    if (started.isDouble() && completed.isDouble())
        entry.insert(QStringLiteral("duration"), std::max((completed.toDouble() - started.toDouble()) / 1000.0, 0.0));
    addFinished(entry);
}

QJsonObject CodexActivity::snapshot() const
{
    // The four keys readers use; `recent` is already newest first.
    return {{QStringLiteral("operation"), operation},
            {QStringLiteral("since"), since},
            {QStringLiteral("active"), active},
            {QStringLiteral("recent"), recent}};
}

} // namespace tavlora
