/*
 * Tests CodexActivity, which folds transcript records one at a time through consume into a short
 * account of what a session is doing. The helpers build JSON records: tool calls and their outputs
 * as response_item, and task events as event_msg. Each record is stamped a number of seconds into
 * a fixed minute, so expected times come from time(). Open calls wait in pending by call_id, and
 * the label of the open call that started last is the operation, with its start in since. Finished
 * calls and completed items go into recent, newest first and capped at four, and seen keeps
 * completed item ids so each one counts once.
 */
#include "integrations/CodexActivity.h"

#include "QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Invalid JSON gives an empty object.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// 2026-01-05T09:00:SS.sssZ
QByteArray at(double second)
{
    // The seconds are printed with three decimals and zero-padded to six characters, so 1.25 gives
    // 01.250 and 12 gives 12.000.
    return "2026-01-05T09:00:" + QByteArray::number(second, 'f', 3).rightJustified(6, '0') + "Z";
}

double time(double second)
{
    // Returns the epoch-seconds value that CodexActivity::time should parse from at(second).
    return 1767603600 + second;
}

QJsonObject call(const char *kind, const char *name, const char *id, double second)
{
    return object(QByteArray("{\"type\":\"response_item\",\"timestamp\":\"") + at(second)
                  + "\",\"payload\":{\"type\":\"" + kind + "\",\"name\":\"" + name + "\",\"call_id\":\"" + id + "\"}}");
}

QJsonObject output(const char *id, double second)
{
    return object(QByteArray("{\"type\":\"response_item\",\"timestamp\":\"") + at(second)
                  + "\",\"payload\":{\"type\":\"function_call_output\",\"call_id\":\"" + id + "\"}}");
}

QJsonObject event(const QByteArray &payload, double second)
{
    return object("{\"type\":\"event_msg\",\"timestamp\":\"" + at(second) + "\",\"payload\":" + payload + "}");
}

QJsonObject completed(const QByteArray &item, const QByteArray &extra = {})
{
    // Completed items are always stamped thirty seconds in, which is the "at" value the tests
    // expect in recent.
    return event("{\"type\":\"item_completed\"" + extra + ",\"item\":" + item + "}", 30);
}

} // namespace

TEST(CodexActivity, ToolLabels)
{
    // Case is ignored (READ_FILE, Edit_File). Names matching no rule, including the empty name,
    // fall back to Running tools.
    const std::pair<const char *, const char *> cases[] = {
        {"apply_patch", "Editing code"},          {"Edit_File", "Editing code"},
        {"web_search", "Searching"},              {"read_web_page", "Searching"},
        {"view_image", "Reading files"},          {"READ_FILE", "Reading files"},
        {"request_user_input", "Waiting for input"}, {"wait_for_agent", "Waiting for a task"},
        {"sleep", "Waiting for a task"},          {"exec_command", "Running a command"},
        {"write_stdin", "Running tools"},         {"", "Running tools"},
    };
    for (const auto &[name, text] : cases)
        EXPECT_EQ(CodexActivity::label(QString::fromLatin1(name)), QString::fromLatin1(text)) << name;
}

TEST(CodexActivity, Timestamps)
{
    // Digits beyond milliseconds do not change the result, and a UTC offset is honoured. A time
    // without a zone, text that is not a date, a number or a missing value all give 0.
    EXPECT_EQ(CodexActivity::time("2026-01-05T09:00:01.250Z"), time(1.25));
    EXPECT_EQ(CodexActivity::time("2026-01-05T09:00:01.250123Z"), time(1.25));
    EXPECT_EQ(CodexActivity::time("2026-01-05T09:00:01Z"), time(1));
    EXPECT_EQ(CodexActivity::time("2026-01-05T10:00:01+01:00"), time(1));
    EXPECT_EQ(CodexActivity::time("2026-01-05T09:00:01"), 0);
    EXPECT_EQ(CodexActivity::time("yesterday"), 0);
    EXPECT_EQ(CodexActivity::time(12), 0);
    EXPECT_EQ(CodexActivity::time(QJsonValue()), 0);
}

TEST(CodexActivity, OverlappingCalls)
{
    CodexActivity a;
    a.consume(call("function_call", "exec_command", "A", 10));
    a.consume(call("custom_tool_call", "apply_patch", "B", 11));
    EXPECT_EQ(a.operation, QStringLiteral("Editing code"));
    // Output A puts the command into recent with a duration of 12 - 10 = 2 seconds. B is still
    // open, so the operation stays Editing code with since at B's start.
    a.consume(output("A", 12));
    EXPECT_EQ(a.recent, (QJsonArray{QJsonObject{
                            {"label", "Running a command"}, {"at", time(12)}, {"failed", false}, {"duration", 2}}}));
    EXPECT_EQ(a.operation, QStringLiteral("Editing code"));
    EXPECT_EQ(a.since, time(11));
    EXPECT_TRUE(a.active);

    // With nothing pending, the operation becomes Preparing next step, starting at the last
    // output's time.
    a.consume(output("B", 13));
    EXPECT_EQ(a.recent.size(), 1);
    EXPECT_EQ(a.operation, QStringLiteral("Preparing next step"));
    EXPECT_EQ(a.since, time(13));
    EXPECT_TRUE(a.pending.empty());
}

TEST(CodexActivity, RemainingCallWithTheLatestStartBecomesCurrent)
{
    CodexActivity a;
    a.consume(call("function_call", "read_file", "R", 10));
    a.consume(call("function_call", "web_search", "S", 12));
    a.consume(call("function_call", "exec_command", "X", 11));
    // X closes. Of R (started at 10) and S (at 12), the later start wins, so the operation is
    // Searching since 12, even though X was the call consumed last.
    a.consume(output("X", 14));
    EXPECT_EQ(a.operation, QStringLiteral("Searching"));
    EXPECT_EQ(a.since, time(12));
}

TEST(CodexActivity, SameTextWhileActiveKeepsItsStart)
{
    CodexActivity a;
    a.consume(call("function_call", "exec_command", "1", 10));
    a.consume(output("1", 11));
    a.consume(call("function_call", "exec_command", "2", 12));
    a.consume(call("function_call", "exec_command", "3", 15));
    // Call 2 begins Running a command at 12, after the Preparing phase left by output 1. Call 3
    // has the same label while the task is active, so since stays 12 rather than moving to 15.
    EXPECT_EQ(a.since, time(12));
    a.consume(event(R"({"type":"task_started"})", 16));
    EXPECT_EQ(a.operation, QStringLiteral("Thinking"));
    // Reasoning at 20 does not restart the phase that task_started began, so since stays at 16.
    a.consume(object(R"({"type":"response_item","timestamp":"2026-01-05T09:00:20Z","payload":{"type":"reasoning"}})"));
    EXPECT_EQ(a.since, time(16));
}

TEST(CodexActivity, UnknownAndRepeatedOutputsChangeNothing)
{
    CodexActivity a;
    a.consume(call("function_call", "exec_command", "1", 10));
    a.consume(output("1", 11));
    const CodexActivity before = a;
    // All of these are ignored: a second output for a spent call id, an unknown id, records
    // without call_id, a non-string event type, and task_complete under a record type other than
    // event_msg.
    a.consume(output("1", 12));
    a.consume(output("never", 12));
    a.consume(object(R"({"type":"response_item","payload":{"type":"function_call_output"}})"));
    a.consume(object(R"({"type":"response_item","payload":{"type":"function_call","name":"x"}})"));
    a.consume(object(R"({"type":"event_msg","payload":{"type":7}})"));
    a.consume(object(R"({"type":"turn_context","payload":{"type":"task_complete"}})"));
    EXPECT_EQ(a, before);
}

TEST(CodexActivity, ReasoningWhileACallIsPendingChangesNothing)
{
    CodexActivity a;
    a.consume(call("function_call", "exec_command", "1", 10));
    const CodexActivity before = a;
    // Reasoning does not replace the label of a pending call.
    a.consume(object(R"({"type":"response_item","timestamp":"2026-01-05T09:00:20Z","payload":{"type":"reasoning"}})"));
    EXPECT_EQ(a, before);
}

TEST(CodexActivity, TaskEnds)
{
    // task_complete and turn_aborted both end the task. pending is cleared, active goes false and
    // since moves to the event's time.
    for (const auto &[type, text] : {std::pair{"task_complete", "Completed"}, std::pair{"turn_aborted", "Interrupted"}}) {
        CodexActivity a;
        a.consume(call("function_call", "exec_command", "1", 10));
        a.consume(event(QByteArray("{\"type\":\"") + type + "\"}", 20));
        EXPECT_EQ(a.operation, QString::fromLatin1(text));
        EXPECT_EQ(a.since, time(20));
        EXPECT_FALSE(a.active);
        EXPECT_TRUE(a.pending.empty());
        // After the end the same text is entered again as a new phase.
        a.consume(call("function_call", "exec_command", "2", 25));
        EXPECT_EQ(a.since, time(25));
    }
}

TEST(CodexActivity, CompletedItemLabels)
{
    // For a command execution, read steps beat search steps in either order, and case is ignored.
    // Otherwise npm test, and cargo test before a semicolon, mean tests, but npm testing and
    // xpytest do not. Completed items add to recent without setting an operation.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"id":"1","type":"CommandExecution","parsed_cmd":[{"type":"search"},{"type":"Read"}]})", "Reading files"},
        {R"({"id":"2","type":"CommandExecution","parsed_cmd":[{"type":"read"},{"type":"search"}]})", "Reading files"},
        {R"({"id":"3","type":"CommandExecution","parsed_cmd":[{"type":"SEARCH"}]})", "Searching files"},
        {R"({"id":"4","type":"CommandExecution","command":"cd app && npm test"})", "Running tests"},
        {R"({"id":"5","type":"CommandExecution","command":"cargo test;echo"})", "Running tests"},
        {R"({"id":"6","type":"CommandExecution","command":"npm testing"})", "Running a command"},
        {R"({"id":"7","type":"CommandExecution","command":"xpytest"})", "Running a command"},
        {R"({"id":"8","type":"FileChange"})", "Editing code"},
        {R"({"id":"9","type":"WebSearch"})", "Searching the web"},
        {R"({"id":"10","type":"McpToolCall"})", "Using an integration"},
    };
    for (const auto &[item, text] : cases) {
        CodexActivity a;
        a.consume(completed(item));
        ASSERT_EQ(a.recent.size(), 1) << item;
        EXPECT_EQ(a.recent[0][QStringLiteral("label")], QString::fromLatin1(text)) << item;
        EXPECT_EQ(a.operation, QString()) << item;
    }
}

TEST(CodexActivity, CompletedItemFailureAndDuration)
{
    // A non-zero exit code or a FAILED status marks the item failed, and an exit code of 1.5 does
    // not. Duration is (completed_at_ms - started_at_ms) / 1000, so 3500 - 1000 gives 2.5. A
    // negative span gives 0, and with no start time the duration is left out.
    const struct {
        const char *item;
        QByteArray extra;
        QJsonObject entry;
    } cases[] = {
        {R"({"id":"a","type":"FileChange","exit_code":0,"status":"FAILED"})", {},
         {{"label", "Editing code"}, {"at", time(30)}, {"failed", true}}},
        {R"({"id":"b","type":"FileChange","exit_code":2,"status":"completed"})", R"(,"started_at_ms":1000,"completed_at_ms":3500)",
         {{"label", "Editing code"}, {"at", time(30)}, {"failed", true}, {"duration", 2.5}}},
        {R"({"id":"c","type":"FileChange","exit_code":1.5})", R"(,"started_at_ms":5000,"completed_at_ms":3000)",
         {{"label", "Editing code"}, {"at", time(30)}, {"failed", false}, {"duration", 0}}},
        {R"({"id":"d","type":"FileChange"})", R"(,"completed_at_ms":3000)",
         {{"label", "Editing code"}, {"at", time(30)}, {"failed", false}}},
    };
    for (const auto &c : cases) {
        CodexActivity a;
        a.consume(completed(c.item, c.extra));
        EXPECT_EQ(a.recent, QJsonArray{c.entry}) << c.item;
    }
}

TEST(CodexActivity, CompletedItemsCountOnceAndOnlyKnownKinds)
{
    CodexActivity a;
    // A repeated id is ignored. The Reasoning kind adds nothing to recent but still spends id y,
    // so the later FileChange with that id is dropped. An item without an id adds nothing.
    a.consume(completed(R"({"id":"x","type":"FileChange"})"));
    a.consume(completed(R"({"id":"x","type":"FileChange"})"));
    a.consume(completed(R"({"id":"y","type":"Reasoning"})"));
    a.consume(completed(R"({"id":"y","type":"FileChange"})"));   // its id is spent
    a.consume(completed(R"({"type":"FileChange"})"));
    EXPECT_EQ(a.recent.size(), 1);
    EXPECT_EQ(a.seen, (QSet<QString>{"x", "y"}));
}

TEST(CodexActivity, RecentKeepsFourNewestFirst)
{
    CodexActivity a;
    // Each of five calls leaves one entry, and only the newest four remain, newest first. Entry 0
    // is call 5's output at 51 and entry 3 is call 2's at 21.
    for (int i = 1; i <= 5; ++i) {
        const QByteArray id = QByteArray::number(i);
        a.consume(call("function_call", "exec_command", id.constData(), 10 * i));
        a.consume(output(id.constData(), 10 * i + 1));
    }
    ASSERT_EQ(a.recent.size(), 4);
    EXPECT_EQ(a.recent[0][QStringLiteral("at")], time(51));
    EXPECT_EQ(a.recent[3][QStringLiteral("at")], time(21));
}

TEST(CodexActivity, RecordsWithoutTimestampUseZero)
{
    CodexActivity a;
    // A record without a timestamp counts as time 0. Here, where both times are missing, the
    // finished entry has no duration key.
    a.consume(object(R"({"type":"response_item","payload":{"type":"function_call","name":"exec_command","call_id":"1"}})"));
    EXPECT_EQ(a.since, 0);
    a.consume(object(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"1"}})"));
    EXPECT_EQ(a.recent, (QJsonArray{QJsonObject{{"label", "Running a command"}, {"at", 0}, {"failed", false}}}));
    // snapshot gathers operation, since, active and recent into one object.
    EXPECT_EQ(a.snapshot(), (QJsonObject{{"operation", "Preparing next step"}, {"since", 0}, {"active", true},
                                         {"recent", a.recent}}));
}
