/*
 * Turns transcript lines into session fields. parse splits a byte block on newlines and hands each
 * JSON object to consume, which routes it by provider to consumeCodex or consumeClaude; each later
 * record overwrites the fields it touches. apply then lays a Claude Code status-line record over
 * what the transcript gave, and snapshot flattens the session to JSON for widgets.
 */
#include "integrations/AISession.h"

#include "integrations/TextRules.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace tavlora {

namespace {

// Only JSON numbers count: a numeric string, null or a missing key gives nullopt, which callers
// keep apart from zero.
std::optional<double> numberOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// A missing or non-string timestamp gives an empty string.
QString timestampText(const QJsonObject &record)
{
    const QJsonValue value = record.value(QStringLiteral("timestamp"));
    return value.isString() ? value.toString() : QString();
}

void insertKnown(QJsonObject &object, const QString &key, const std::optional<double> &value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

AISession AISession::fresh(const QString &id, const QString &provider, const QString &transcriptPath, double updated)
{
    AISession session;
    session.id = id;
    session.provider = provider;
    // For example, a file "abc-12345678.jsonl" has the base name "abc-12345678", so the project
    // reads "Session 12345678"; names shorter than eight characters are used whole.
    session.project = QStringLiteral("Session ") + QFileInfo(transcriptPath).completeBaseName().right(8);
    session.updated = updated;
    return session;
}

void AISession::parse(const QByteArray &block, AISession &session)
{
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf('\n', start);
        // A last line with no newline runs to the end of the block; if it was cut off, fromJson
        // fails and it is skipped.
        if (end < 0)
            end = block.size();
        // An empty line, from two newlines in a row, is skipped.
        if (end > start) {
            const QJsonDocument document = QJsonDocument::fromJson(block.mid(start, end - start));
            if (document.isObject())
                session.consume(document.object());
        }
        // After the final line, start passes the block's size and the loop ends.
        start = end + 1;
    }
}

void AISession::consume(const QJsonObject &record)
{
    const QJsonValue typeValue = record.value(QStringLiteral("type"));
    const QString type = typeValue.isString() ? typeValue.toString() : QString();
    const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
    // Any provider other than "codex" is read as Claude.
    if (provider == QLatin1String("codex"))
        consumeCodex(record, type, payload);
    else
        consumeClaude(record, type);
}

void AISession::consumeClaude(const QJsonObject &record, const QString &type)
{
    const QJsonValue cwd = record.value(QStringLiteral("cwd"));
    // A cwd on a record of any type renames the project to its last path component.
    if (cwd.isString())
        project = lastPathComponent(cwd.toString());
    // A user record marks the session Working before the assistant check, so a turn with no reply
    // yet shows as working.
    if (type == QLatin1String("user"))
        status = QStringLiteral("Working");
    if (type != QLatin1String("assistant"))
        return;
    const QJsonValue messageValue = record.value(QStringLiteral("message"));
    if (!messageValue.isObject())
        return;
    const QJsonObject message = messageValue.toObject();
    const QJsonValue modelValue = message.value(QStringLiteral("model"));
    if (modelValue.isString())
        model = modelValue.toString();

    const QJsonValue stopValue = message.value(QStringLiteral("stop_reason"));
    const QString stop = stopValue.isString() ? stopValue.toString() : QString();
    // A stop reason that is missing, null or not one of these four gives "Activity recorded".
    if (stop == QLatin1String("end_turn") || stop == QLatin1String("stop_sequence"))
        status = QStringLiteral("Completed");
    else if (stop == QLatin1String("tool_use"))
        status = QStringLiteral("Working");
    else if (stop == QLatin1String("max_tokens"))
        status = QStringLiteral("Interrupted");
    else
        status = QStringLiteral("Activity recorded");

    const QJsonValue usageValue = message.value(QStringLiteral("usage"));
    if (!usageValue.isObject())
        return;
    const QJsonObject usage = usageValue.toObject();
    // Each usage object replaces all three counts, so a key it lacks clears the earlier value
    // rather than keeping it.
    input = numberOf(usage, QStringLiteral("input_tokens"));
    output = numberOf(usage, QStringLiteral("output_tokens"));
    cached = numberOf(usage, QStringLiteral("cache_read_input_tokens"));
    const double creation = numberOf(usage, QStringLiteral("cache_creation_input_tokens")).value_or(0);
    const double cachedOrZero = cached.value_or(0);
    // Example: input 10, output 20, cache read 1000 and cache creation 50 give responseTokens 1080
    // and context 1060. Missing cache counts add zero, but a missing input or output count clears
    // both sums.
    if (input && output) {
        responseTokens = *input + *output + cachedOrZero + creation;
        context = cachedOrZero + *input + creation;
    } else {
        responseTokens.reset();
        context.reset();
    }
    // Claude records carry no running total, so any earlier total is cleared; usageAt takes this
    // record's timestamp.
    total.reset();
    usageAt = timestampText(record);
}

void AISession::consumeCodex(const QJsonObject &record, const QString &type, const QJsonObject &payload)
{
    // Every Codex record reaches the activity tracker, whatever its type, before the fields below
    // are read.
    activity.consume(record);
    if (type == QLatin1String("session_meta")) {
        const QJsonValue cwd = payload.value(QStringLiteral("cwd"));
        if (cwd.isString())
            project = lastPathComponent(cwd.toString());
    }
    if (type == QLatin1String("turn_context")) {
        const QJsonValue name = payload.value(QStringLiteral("model"));
        if (name.isString())
            model = name.toString();
    }
    // Only event_msg records change the status, token counts or limits.
    if (type != QLatin1String("event_msg"))
        return;
    const QJsonValue eventValue = payload.value(QStringLiteral("type"));
    if (!eventValue.isString())
        return;
    const QString event = eventValue.toString();
    if (event == QLatin1String("task_started")) {
        status = QStringLiteral("Working");
        return;
    }
    if (event == QLatin1String("task_complete")) {
        status = QStringLiteral("Completed");
        return;
    }
    if (event == QLatin1String("turn_aborted")) {
        status = QStringLiteral("Interrupted");
        return;
    }
    if (event != QLatin1String("token_count"))
        return;

    const QJsonValue infoValue = payload.value(QStringLiteral("info"));
    // Counts change only when total_token_usage is an object; a token_count event without it keeps
    // the earlier counts but may still carry rate limits.
    if (infoValue.isObject() && infoValue.toObject().value(QStringLiteral("total_token_usage")).isObject()) {
        const QJsonObject info = infoValue.toObject();
        const QJsonObject usage = info.value(QStringLiteral("total_token_usage")).toObject();
        input = numberOf(usage, QStringLiteral("input_tokens"));
        output = numberOf(usage, QStringLiteral("output_tokens"));
        cached = numberOf(usage, QStringLiteral("cached_input_tokens"));
        total = numberOf(usage, QStringLiteral("total_tokens"));
        // Context is the total of last_token_usage, unlike the running totals above; if either
        // object or key is missing it becomes nullopt.
        context = numberOf(info.value(QStringLiteral("last_token_usage")).toObject(), QStringLiteral("total_tokens"));
        window = numberOf(info, QStringLiteral("model_context_window"));
        usageAt = timestampText(record);
    }

    const QJsonValue ratesValue = payload.value(QStringLiteral("rate_limits"));
    if (!ratesValue.isObject())
        return;
    const QJsonObject rates = ratesValue.toObject();
    QJsonArray list;
    // Each of the two windows adds an entry only when it has a used_percent; a missing window
    // length or reset time becomes 0.
    for (const char *key : {"primary", "secondary"}) {
        const QJsonObject entry = rates.value(QLatin1String(key)).toObject();
        const std::optional<double> used = numberOf(entry, QStringLiteral("used_percent"));
        if (!used)
            continue;
        list.append(QJsonObject{{QStringLiteral("used"), *used},
                                {QStringLiteral("minutes"), numberOf(entry, QStringLiteral("window_minutes")).value_or(0)},
                                {QStringLiteral("resets"), numberOf(entry, QStringLiteral("resets_at")).value_or(0)}});
    }
    // A rate_limits object with neither window usable empties the list.
    limits = list;
}

void AISession::apply(const QJsonObject &status)
{
    // Set even when "updated" is missing (then 0), so it matches the value the scan compares
    // against its cache.
    statusAt = numberOf(status, QStringLiteral("updated")).value_or(0);

    const QJsonValue ratesValue = status.value(QStringLiteral("rate_limits"));
    // A status without rate_limits leaves the transcript's limits alone; one with them replaces
    // the whole list.
    if (ratesValue.isObject()) {
        const QJsonObject rates = ratesValue.toObject();
        struct Row {
            const char *key;
            double minutes;
            const char *name;
        };
        // Each row fixes its window length in minutes: 300 is five hours, 10080 is seven days, and
        // the spend limit has 0.
        static const Row rows[] = {{"five_hour", 300, "5 hour"}, {"seven_day", 10080, "7 day"}, {"spend_limit", 0, "Spend limit"}};
        QJsonArray list;
        for (const Row &row : rows) {
            const QJsonObject entry = rates.value(QLatin1String(row.key)).toObject();
            const std::optional<double> used = numberOf(entry, QStringLiteral("used_percentage"));
            if (!used)
                continue;
            list.append(QJsonObject{{QStringLiteral("used"), *used},
                                    {QStringLiteral("minutes"), row.minutes},
                                    {QStringLiteral("resets"), numberOf(entry, QStringLiteral("resets_at")).value_or(0)},
                                    {QStringLiteral("name"), QString::fromLatin1(row.name)}});
        }
        limits = list;
    }

    const QJsonValue windowValue = status.value(QStringLiteral("context_window"));
    if (!windowValue.isObject())
        return;
    const QJsonObject contextWindow = windowValue.toObject();
    const std::optional<double> size = numberOf(contextWindow, QStringLiteral("context_window_size"));
    // A zero or negative size is ignored, keeping the transcript's window.
    if (size && *size > 0)
        window = size;
    // The transcript's own count is newer than any status line's.
    const QJsonValue usageValue = contextWindow.value(QStringLiteral("current_usage"));
    // Example: input 5, cache creation 100 and cache read 2000 give a context of 2105; missing
    // keys add zero.
    if (!context && usageValue.isObject()) {
        const QJsonObject usage = usageValue.toObject();
        context = numberOf(usage, QStringLiteral("input_tokens")).value_or(0)
            + numberOf(usage, QStringLiteral("cache_creation_input_tokens")).value_or(0)
            + numberOf(usage, QStringLiteral("cache_read_input_tokens")).value_or(0);
    }
}

QJsonObject AISession::snapshot() const
{
    // Limits, usageAt and activity are always present, even when empty.
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("provider"), provider},
                       {QStringLiteral("project"), project},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("updated"), updated},
                       {QStringLiteral("limits"), limits},
                       {QStringLiteral("usageAt"), usageAt},
                       {QStringLiteral("activity"), activity.snapshot()}};
    insertKnown(object, QStringLiteral("input"), input);
    insertKnown(object, QStringLiteral("output"), output);
    insertKnown(object, QStringLiteral("cached"), cached);
    insertKnown(object, QStringLiteral("total"), total);
    insertKnown(object, QStringLiteral("context"), context);
    insertKnown(object, QStringLiteral("window"), window);
    insertKnown(object, QStringLiteral("responseTokens"), responseTokens);
    return object;
}

} // namespace tavlora
