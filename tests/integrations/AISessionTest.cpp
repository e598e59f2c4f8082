/*
 * Checks how AISession turns transcript records and status-line records into session fields and a
 * JSON snapshot. Each test builds a session with fresh, then feeds it single JSON records through
 * consume, a whole text block through parse, or a status-line object through apply, and compares
 * the fields or the snapshot with expected values. The provider string given to fresh decides
 * which record rules apply, and only "codex" records reach the activity tracker. Counts, limits
 * and the project are each shown to be kept, replaced or cleared depending on what a later record
 * carries.
 */
#include "integrations/AISession.h"

#include "QtPrinters.h"
#include "TranscriptFixtures.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::transcriptFixture;

namespace {

const double nineOClock = 1767603600;   // 2026-01-05T09:00:00Z

// Malformed JSON would yield an empty object here, because QJsonDocument::fromJson returns a null
// document on a parse error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

AISession session(const char *provider)
{
    // The base name ends in a hyphenated tail, so the placeholder project becomes "Session
    // 0199abcd", and the updated time 5 passes unchanged into every snapshot.
    return AISession::fresh(QStringLiteral("id"), QString::fromLatin1(provider),
                            QStringLiteral("/t/rollout-2026-01-05-0199abcd.jsonl"), 5);
}

AISession consumed(const char *provider, std::initializer_list<const char *> records)
{
    AISession s = session(provider);
    // Records are consumed in list order, so a later record overrides what an earlier one set.
    for (const char *record : records)
        s.consume(object(record));
    return s;
}

} // namespace

TEST(AISession, FreshSessionShowsNineKeysAndItsPlaceholders)
{
    const AISession s = session("claude");
    // A fresh snapshot has exactly these nine keys: count fields such as input and context are
    // absent rather than zero until a record supplies them, and activity equals a default
    // CodexActivity snapshot.
    EXPECT_EQ(s.snapshot(), (QJsonObject{{"id", "id"},
                                         {"provider", "claude"},
                                         {"project", "Session 0199abcd"},
                                         {"model", "Unknown model"},
                                         {"status", "Unknown"},
                                         {"updated", 5},
                                         {"limits", QJsonArray()},
                                         {"usageAt", ""},
                                         {"activity", CodexActivity().snapshot()}}));
    // With no hyphen in the base name, the whole name without its extension becomes the project,
    // "ab" here.
    EXPECT_EQ(AISession::fresh("i", "codex", "/t/ab.jsonl", 0).project, QStringLiteral("Session ab"));
}

TEST(AISession, ClaudeTranscriptFixture)
{
    AISession s = AISession::fresh("hash", "claude", "/home/ana/.claude/projects/atlas/5b1c.jsonl", nineOClock);
    AISession::parse(transcriptFixture("claude-session.jsonl"), s);
    // Derived counts follow the rules checked in ClaudeCountsAndMissingCounts: context 142 is
    // input 12 plus cached 130, and responseTokens 149 adds output 7 to it; no total or window is
    // set.
    EXPECT_EQ(s.snapshot(), (QJsonObject{{"id", "hash"},
                                         {"provider", "claude"},
                                         {"project", "atlas"},
                                         {"model", "claude-opus-4-1"},
                                         {"status", "Completed"},
                                         {"updated", nineOClock},
                                         {"input", 12},
                                         {"output", 7},
                                         {"cached", 130},
                                         {"context", 142},
                                         {"responseTokens", 149},
                                         {"limits", QJsonArray()},
                                         {"usageAt", "2026-01-05T09:00:09.000Z"},
                                         {"activity", CodexActivity().snapshot()}}));
}

TEST(AISession, CodexTranscriptFixture)
{
    AISession s = AISession::fresh("hash", "codex", "/home/ana/.codex/sessions/rollout.jsonl", nineOClock);
    AISession::parse(transcriptFixture("codex-session.jsonl"), s);
    // The tracker reports the current operation with its start time, plus one finished step: a
    // command that began 6.5 s after nineOClock and ran for 2 s.
    const QJsonObject activity{
        {"operation", "Editing code"},
        {"since", nineOClock + 8},
        {"active", true},
        {"recent", QJsonArray{QJsonObject{
                       {"label", "Running a command"}, {"at", nineOClock + 6.5}, {"failed", false}, {"duration", 2}}}}};
    // total 1200 equals input 1000 plus output 200 here, and the limits list keeps the 300-minute
    // window ahead of the 10080-minute one.
    EXPECT_EQ(s.snapshot(),
              (QJsonObject{{"id", "hash"},
                           {"provider", "codex"},
                           {"project", "orbit"},
                           {"model", "gpt-5-codex"},
                           {"status", "Working"},
                           {"updated", nineOClock},
                           {"input", 1000},
                           {"output", 200},
                           {"cached", 400},
                           {"total", 1200},
                           {"context", 900},
                           {"window", 272000},
                           {"limits", QJsonArray{QJsonObject{{"used", 12.5}, {"minutes", 300}, {"resets", 1767610800}},
                                                 QJsonObject{{"used", 40}, {"minutes", 10080}, {"resets", 0}}}},
                           {"usageAt", "2026-01-05T09:00:07Z"},
                           {"activity", activity}}));
}

TEST(AISession, ClaudeStatusRules)
{
    // Each row is one record fed to a fresh "claude" session. Only the assistant stop_reason
    // values end_turn, stop_sequence, tool_use and max_tokens map to named states, and any other
    // or missing stop_reason gives "Activity recorded". A non-object message, or a type other than
    // user and assistant, leaves "Unknown".
    const struct {
        const char *record;
        const char *status;
    } cases[] = {
        {R"({"type":"user"})", "Working"},
        {R"({"type":"assistant","message":{"stop_reason":"end_turn"}})", "Completed"},
        {R"({"type":"assistant","message":{"stop_reason":"stop_sequence"}})", "Completed"},
        {R"({"type":"assistant","message":{"stop_reason":"tool_use"}})", "Working"},
        {R"({"type":"assistant","message":{"stop_reason":"max_tokens"}})", "Interrupted"},
        {R"({"type":"assistant","message":{"stop_reason":null}})", "Activity recorded"},
        {R"({"type":"assistant","message":{"stop_reason":"refusal"}})", "Activity recorded"},
        {R"({"type":"assistant","message":{}})", "Activity recorded"},
        {R"({"type":"assistant","message":"text"})", "Unknown"},
        {R"({"type":"system","message":{"stop_reason":"end_turn"}})", "Unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(consumed("claude", {c.record}).status, QString::fromLatin1(c.status)) << c.record;
}

TEST(AISession, ClaudeUserRecordChangesOnlyStatusAndProject)
{
    // Comparing whole sessions proves that the user record touches no other field; the trailing
    // slash in cwd is ignored when "lake" is taken as the project.
    AISession expected = session("claude");
    expected.status = "Working";
    expected.project = "lake";
    EXPECT_EQ(consumed("claude", {R"({"type":"user","cwd":"/srv/lake/"})"}), expected);
}

TEST(AISession, ClaudeCountsAndMissingCounts)
{
    // With input 10, output 5, cache reads 100 and cache creation 20: cached takes only the cache
    // reads (100), context adds input and both cache counts (10+100+20=130), and responseTokens
    // adds output to that (130+5=135).
    const AISession full = consumed("claude", {R"({"type":"assistant","timestamp":"T1","message":{"usage":
        {"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":20}}})"});
    EXPECT_EQ(full.input, 10);
    EXPECT_EQ(full.output, 5);
    EXPECT_EQ(full.cached, 100);
    EXPECT_EQ(full.responseTokens, 135);
    EXPECT_EQ(full.context, 130);
    EXPECT_FALSE(full.total);
    EXPECT_EQ(full.usageAt, QStringLiteral("T1"));

    // An absent count inside a present usage clears the field; usage
    // without a timestamp clears usageAt.
    AISession s = full;
    // Dropping output_tokens clears output, and with it context and responseTokens, even though
    // input and both cache counts are still present; cleared fields also vanish from the snapshot.
    s.consume(object(R"({"type":"assistant","message":{"usage":
        {"input_tokens":10,"cache_read_input_tokens":100,"cache_creation_input_tokens":20}}})"));
    EXPECT_EQ(s.input, 10);
    EXPECT_FALSE(s.output);
    EXPECT_EQ(s.cached, 100);
    EXPECT_FALSE(s.responseTokens);
    EXPECT_FALSE(s.context);
    EXPECT_EQ(s.usageAt, QString());
    EXPECT_FALSE(s.snapshot().contains("output"));
    EXPECT_FALSE(s.snapshot().contains("context"));

    // Without usage the earlier counts stay.
    AISession kept = full;
    kept.consume(object(R"({"type":"assistant","message":{"stop_reason":"end_turn"}})"));
    EXPECT_EQ(kept.input, 10);
    EXPECT_EQ(kept.usageAt, QStringLiteral("T1"));
}

TEST(AISession, CodexRateLimitsWithoutTokenInfo)
{
    // The first record sets counts from info; the second carries rate_limits but no info, so the
    // counts stay at 7 and 3 while the limits are replaced.
    AISession s = consumed("codex", {R"({"type":"event_msg","payload":{"type":"token_count","info":
        {"total_token_usage":{"input_tokens":7,"output_tokens":3}}}})"});
    s.consume(object(R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":
        {"primary":{"window_minutes":300},"secondary":{"used_percent":61.5,"resets_at":99}}}})"));
    EXPECT_EQ(s.input, 7);
    EXPECT_EQ(s.output, 3);
    EXPECT_FALSE(s.cached);
    // primary has window_minutes but no used_percent and is dropped; secondary is kept, with
    // minutes 0 because it has no window_minutes.
    EXPECT_EQ(s.limits, (QJsonArray{QJsonObject{{"used", 61.5}, {"minutes", 0}, {"resets", 99}}}));

    // A rate_limits object whose entries are null empties the list, whereas a token_count with no
    // rate_limits at all leaves even a hand-set list untouched.
    s.consume(object(R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":null}}})"));
    EXPECT_EQ(s.limits, QJsonArray());
    s.limits = QJsonArray{1};
    s.consume(object(R"({"type":"event_msg","payload":{"type":"token_count"}})"));
    EXPECT_EQ(s.limits, QJsonArray{1});
}

TEST(AISession, CodexStatusEvents)
{
    // Of these event types, only task_started, task_complete and turn_aborted change a codex
    // status; agent_message leaves the initial "Unknown".
    EXPECT_EQ(consumed("codex", {R"({"type":"event_msg","payload":{"type":"task_started"}})"}).status, "Working");
    EXPECT_EQ(consumed("codex", {R"({"type":"event_msg","payload":{"type":"task_complete"}})"}).status, "Completed");
    EXPECT_EQ(consumed("codex", {R"({"type":"event_msg","payload":{"type":"turn_aborted"}})"}).status, "Interrupted");
    EXPECT_EQ(consumed("codex", {R"({"type":"event_msg","payload":{"type":"agent_message"}})"}).status, "Unknown");
}

TEST(AISession, TurnContextSetsTheModelOnlyForCodex)
{
    // The same record carries cwd both at the top level and inside payload. The "claude" session
    // takes its project from the top-level cwd and ignores the model. The "codex" session takes
    // the model from payload and keeps its placeholder project.
    const char *record = R"({"type":"turn_context","cwd":"/w/top","payload":{"model":"gpt-5","cwd":"/w/inner"}})";
    const AISession claude = consumed("claude", {record});
    EXPECT_EQ(claude.model, QStringLiteral("Unknown model"));
    EXPECT_EQ(claude.project, QStringLiteral("top"));
    const AISession codex = consumed("codex", {record});
    EXPECT_EQ(codex.model, QStringLiteral("gpt-5"));
    EXPECT_EQ(codex.project, QStringLiteral("Session 0199abcd"));
}

TEST(AISession, ClaudeRecordsNeverFeedTheTracker)
{
    // A codex task_started makes the tracker report "Thinking", while the identical record under
    // "claude" leaves the activity equal to a default one.
    EXPECT_EQ(consumed("claude", {R"({"type":"event_msg","payload":{"type":"task_started"}})"}).activity,
              CodexActivity());
    EXPECT_EQ(consumed("codex", {R"({"type":"event_msg","payload":{"type":"task_started"}})"}).activity.operation,
              QStringLiteral("Thinking"));
}

TEST(AISession, StatusLineRecordMerge)
{
    AISession s = session("claude");
    // five_hour has no used_percentage and is dropped, while seven_day becomes a named
    // 10080-minute limit. context 1005 is input 5 plus cache reads 1000, and window takes
    // context_window_size.
    s.apply(object(R"({"updated":1767603600.25,"rate_limits":{"seven_day":{"used_percentage":33,"resets_at":1767900000},
        "five_hour":{"resets_at":1}},"context_window":{"context_window_size":200000,
        "current_usage":{"input_tokens":5,"cache_read_input_tokens":1000}}})"));
    EXPECT_EQ(s.statusAt, 1767603600.25);
    EXPECT_EQ(s.limits, (QJsonArray{QJsonObject{{"used", 33}, {"minutes", 10080}, {"resets", 1767900000}, {"name", "7 day"}}}));
    EXPECT_EQ(s.window, 200000);
    EXPECT_EQ(s.context, 1005);
    // statusAt is kept on the session but left out of the snapshot.
    EXPECT_FALSE(s.snapshot().contains("statusAt"));

    // A window size of 0 and a later usage change nothing already known.
    s.apply(object(R"({"context_window":{"context_window_size":0,"current_usage":{"input_tokens":9}},
        "rate_limits":{"five_hour":{"used_percentage":80},"spend_limit":{"used_percentage":3,"resets_at":7}}})"));
    // A record without updated resets statusAt to 0, and the new rate_limits object replaces the
    // whole list: five_hour now has a used value and shows 300 minutes, and spend_limit gets
    // minutes 0 and the name "Spend limit".
    EXPECT_EQ(s.statusAt, 0);
    EXPECT_EQ(s.window, 200000);
    EXPECT_EQ(s.context, 1005);
    EXPECT_EQ(s.limits, (QJsonArray{QJsonObject{{"used", 80}, {"minutes", 300}, {"resets", 0}, {"name", "5 hour"}},
                                    QJsonObject{{"used", 3}, {"minutes", 0}, {"resets", 7}, {"name", "Spend limit"}}}));

    // Limits stay when the record has none.
    s.apply(object(R"({"updated":2,"rate_limits":"none"})"));
    EXPECT_EQ(s.limits.size(), 2);
}

TEST(AISession, TranscriptCountsWinOverTheStatusLine)
{
    // Once a transcript record has set context to 1 from input_tokens, the status line's
    // current_usage of 500 does not replace it.
    AISession s = consumed("claude", {R"({"type":"assistant","message":{"usage":{"input_tokens":1,"output_tokens":2}}})"});
    s.apply(object(R"({"context_window":{"current_usage":{"input_tokens":500}}})"));
    EXPECT_EQ(s.context, 1);
}

TEST(AISession, BlockWithACutFirstLineKeepsTheCompleteLines)
{
    AISession s = session("claude");
    // The block starts mid-record and ends with an unterminated record. Both partial lines and the
    // blank line are skipped, so the last complete record decides model and status, and the cut
    // user record sets no project.
    AISession::parse(R"(odel":"x","stop_reason":"end_turn"}}
{"type":"assistant","message":{"model":"claude-sonnet","stop_reason":"tool_use"}}

{"type":"assistant","message":{"model":"claude-haiku","stop_reason":"max_tokens"}}
{"type":"user","cwd":"/a/b)",
                     s);
    EXPECT_EQ(s.model, QStringLiteral("claude-haiku"));
    EXPECT_EQ(s.status, QStringLiteral("Interrupted"));
    EXPECT_EQ(s.project, QStringLiteral("Session 0199abcd"));
}
