/*
 * Exercises the transcript scanner over a temporary home folder: which files the walk picks from
 * each root, how each file is read into a session, and how a later scan reuses the previous
 * output. Given the earlier file list and cache, that later scan rereads only what changed.
 * Modification times are set relative to a start fixed an hour before the test, so ages in seconds
 * decide both the walk's order and what counts as changed. Large files are read in a head pass and
 * a tail pass, and several tests size their bodies from headBytes and tailBytes to land records on
 * either side.
 */
#include "integrations/AIActivityScan.h"
#include "support/TempDir.h"

#include "QtPrinters.h"
#include "TranscriptFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::setModified;
using tavlora::test::transcriptFixture;
using tavlora::test::TempDir;

namespace {

// Fixed once per run, so every transcript age and the start passed to the scan share one
// reference.
const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);

double seconds(const QString &path)
{
    // Modification time in seconds, with the milliseconds kept as the fraction, in the form the
    // expected sessions below are built with.
    return double(QFileInfo(path).lastModified().toMSecsSinceEpoch()) / 1000.0;
}

class AIActivityScanTest : public ::testing::Test {
protected:
    AIActivityScanTest()
        : bridge(home.file("support"), home.file(".claude/settings.json"), QStringLiteral("reader"))
    {
    }

    // A transcript below the home folder, modified `age` seconds before the
    // test's start.
    QString transcript(const QString &relative, const QByteArray &bytes, int age = 0)
    {
        const QString path = home.write(relative, bytes);
        setModified(path, start.addSecs(-age));
        return path;
    }

    QStringList walked() const
    {
        QStringList list;
        // Each file is listed as its provider and its path relative to home, in the walk's own
        // order, so the expected lists check the order too.
        for (const TranscriptFile &f : AIActivityScan::walk(home.path()))
            list << f.provider + " " + QDir(home.path()).relativeFilePath(f.path);
        return list;
    }

    AIActivityScan::Output scan(bool walk = true, const AIActivityScan::Output &previous = {}) const
    {
        // Passing the previous output's file list and cache is how a rescan reuses earlier
        // results; with walk false the list comes back unchanged, as the cache test shows.
        return AIActivityScan::run({home.path(), previous.files, walk, bridge, previous.cache, start});
    }

    TempDir home;
    ClaudeStatusBridge bridge;
};

// Fails every seek, as an unseekable file would.
class UnseekableBuffer final : public QBuffer {
public:
    using QBuffer::QBuffer;
    // Every seek reports failure, which lets the read test below reach the path that skips the
    // tail pass.
    bool seek(qint64) override { return false; }
};

} // namespace

TEST(AIActivityScanIds, SessionIdIsTheSha256OfThePath)
{
    // The expected value is pinned, so any change to how an id is derived from a path breaks this
    // test.
    EXPECT_EQ(AIActivityScan::sessionId("/h/a.jsonl"),
              QStringLiteral("ba6cad0cb43599d9011f69cb0eef2cb2f0dda88f612729dbf6d61c8ed16b5c2d"));
}

TEST_F(AIActivityScanTest, WalkFollowsTheSixNewestOfEachRoot)
{
    // Ages run 0, 10, ..., 90 seconds across three folders, so the six youngest, numbers 0 to 5,
    // must be picked and sorted newest first whatever their folder.
    for (int i = 0; i < 10; ++i)
        transcript(QStringLiteral(".codex/sessions/2026/01/%1/rollout-%2.jsonl").arg(i % 3).arg(i), "{}", 10 * i);
    transcript(".claude/projects/-home-ana-atlas/old.jsonl", "{}", 500);
    transcript(".claude/projects/-home-ana-atlas/new.jsonl", "{}", 5);
    // Codex files come before the Claude ones, and within each root newer files come first; the
    // Claude root holds only two, so both appear.
    EXPECT_EQ(walked(), (QStringList{
                            "codex .codex/sessions/2026/01/0/rollout-0.jsonl",
                            "codex .codex/sessions/2026/01/1/rollout-1.jsonl",
                            "codex .codex/sessions/2026/01/2/rollout-2.jsonl",
                            "codex .codex/sessions/2026/01/0/rollout-3.jsonl",
                            "codex .codex/sessions/2026/01/1/rollout-4.jsonl",
                            "codex .codex/sessions/2026/01/2/rollout-5.jsonl",
                            "claude .claude/projects/-home-ana-atlas/new.jsonl",
                            "claude .claude/projects/-home-ana-atlas/old.jsonl",
                        }));
}

TEST_F(AIActivityScanTest, WalkSkipsSubagentsHiddenItemsLinksAndOtherExtensions)
{
    transcript(".claude/projects/p/kept.jsonl", "{}");
    transcript(".claude/projects/p/subagents/agent.jsonl", "{}");
    transcript(".claude/projects/p/s/subagents/deep/agent.jsonl", "{}");
    transcript(".claude/projects/.cache/hidden-folder.jsonl", "{}");
    transcript(".claude/projects/p/.hidden.jsonl", "{}");
    transcript(".claude/projects/p/capital.JSONL", "{}");
    transcript(".claude/projects/p/record.json", "{}");
    transcript("elsewhere/outside.jsonl", "{}");
    transcript("elsewhere/folder/inside.jsonl", "{}");
    // Links to a file and to a folder, both pointing outside the roots, are not followed.
    QFile::link(home.file("elsewhere/outside.jsonl"), home.file(".claude/projects/p/linked.jsonl"));
    QFile::link(home.file("elsewhere/folder"), home.file(".claude/projects/linked-folder"));
    // A folder whose name ends in .jsonl is not taken for a transcript.
    QDir().mkpath(home.file(".claude/projects/p/folder.jsonl"));
    // Only kept.jsonl survives: subagents folders at any depth, hidden files and folders, the
    // upper-case extension, .json and anything outside the roots are all left out.
    EXPECT_EQ(walked(), QStringList{"claude .claude/projects/p/kept.jsonl"});
}

TEST_F(AIActivityScanTest, NoRootsNoSessions)
{
    const AIActivityScan::Output output = scan();
    EXPECT_TRUE(output.files.isEmpty());
    EXPECT_TRUE(output.cache.isEmpty());
    EXPECT_FALSE(output.configured);
}

TEST_F(AIActivityScanTest, ReadsEachTranscriptOnce)
{
    const QString codex = transcript(".codex/sessions/2026/01/05/rollout-0199.jsonl", transcriptFixture("codex-session.jsonl"));
    const QString claude = transcript(".claude/projects/atlas/5b1c.jsonl", transcriptFixture("claude-session.jsonl"), 1);
    const AIActivityScan::Output output = scan();
    ASSERT_EQ(output.cache.size(), 2);

    // The head pass and the whole-file tail pass together count each record
    // once where it matters: the tracker replays the file once.
    AISession expected = AISession::fresh(AIActivityScan::sessionId(codex), "codex", codex, seconds(codex));
    // The expected session parses the whole fixture in one go, so equality shows the head and tail
    // passes counted no record twice.
    AISession::parse(transcriptFixture("codex-session.jsonl"), expected);
    EXPECT_EQ(output.cache.value(codex), expected);
    EXPECT_EQ(output.cache.value(codex).activity.recent.size(), 1);
    EXPECT_EQ(output.cache.value(claude).project, QStringLiteral("atlas"));
    EXPECT_EQ(output.cache.value(claude).id, AIActivityScan::sessionId(claude));
}

TEST_F(AIActivityScanTest, UnchangedTranscriptsComeFromTheCache)
{
    const QString one = transcript(".codex/sessions/a.jsonl", transcriptFixture("codex-session.jsonl"), 1);
    const QString two = transcript(".codex/sessions/b.jsonl", transcriptFixture("codex-session.jsonl"), 2);
    AIActivityScan::Output previous = scan();
    for (AISession &session : previous.cache)
        session.model = QStringLiteral("from the cache");

    // Moving one file's time 30 seconds past start marks it changed; the other keeps its time and
    // its cached copy with the planted model.
    setModified(one, start.addSecs(30));
    const AIActivityScan::Output next = scan(false, previous);
    EXPECT_EQ(next.files, previous.files);
    EXPECT_EQ(next.cache.value(one).model, QStringLiteral("gpt-5-codex"));
    EXPECT_EQ(next.cache.value(two).model, QStringLiteral("from the cache"));

    // A transcript that vanished drops out.
    QFile::remove(two);
    // A rescan without walking still notices that a listed file is gone and drops it from the
    // cache.
    EXPECT_FALSE(scan(false, next).cache.contains(two));
}

TEST_F(AIActivityScanTest, ANewStatusRecordRereadsOnlyClaudeTranscripts)
{
    const QString claude = transcript(".claude/projects/atlas/5b1c.jsonl", transcriptFixture("claude-session.jsonl"));
    const QString codex = transcript(".codex/sessions/c.jsonl", transcriptFixture("codex-session.jsonl"));
    const auto record = [&](const QString &name, const QString &transcriptPath, int used, int age) {
        const QString path = home.write("support/claude-status/" + name,
                                        QStringLiteral(R"({"transcript_path":"%1","rate_limits":{"five_hour":{"used_percentage":%2}}})")
                                            .arg(transcriptPath)
                                            .arg(used)
                                            .toUtf8());
        setModified(path, start.addSecs(-age));
    };
    // This record's path has an extra ./ segment yet still attaches to the transcript, as the used
    // value of 10 below shows.
    record("claude.json", home.path() + "/.claude/projects/./atlas/5b1c.jsonl", 10, 60);
    record("codex.json", codex, 99, 60);

    AIActivityScan::Output previous = scan();
    EXPECT_EQ(previous.cache.value(claude).limits[0][QStringLiteral("used")], 10);
    // The status record naming the Codex transcript leaves its limits alone; the two entries come
    // from the transcript itself.
    EXPECT_EQ(previous.cache.value(codex).limits.size(), 2);   // its own, from the transcript
    for (AISession &session : previous.cache)
        session.model = QStringLiteral("from the cache");

    // A newer record, at age 0, rereads the Claude transcript, which picks up its model and the
    // new used value of 20; the Codex session keeps the planted model.
    record("claude.json", claude, 20, 0);
    const AIActivityScan::Output next = scan(false, previous);
    EXPECT_EQ(next.cache.value(claude).model, QStringLiteral("claude-opus-4-1"));
    EXPECT_EQ(next.cache.value(claude).limits[0][QStringLiteral("used")], 20);
    EXPECT_EQ(next.cache.value(codex).model, QStringLiteral("from the cache"));
}

TEST_F(AIActivityScanTest, LargeTranscriptsAreReadAtTheirHeadAndTail)
{
    const QByteArray filler = QByteArray(R"({"type":"progress","data":")") + QByteArray(200, 'x') + "\"}\n";
    QByteArray body = R"({"type":"assistant","cwd":"/w/atlas","message":{"model":"claude-opus","stop_reason":"end_turn"}})" "\n";
    // At three times tailBytes, the first line falls outside the tail, so project and model must
    // come from the head pass.
    while (body.size() < 3 * AIActivityScan::tailBytes)
        body += filler;
    const QString unknown = transcript(".claude/projects/p/unknown.jsonl", body);
    const QString finished = transcript(".claude/projects/p/finished.jsonl",
                                        body + R"({"type":"assistant","message":{"stop_reason":"max_tokens"}})" "\n", 1);
    const AIActivityScan::Output output = scan();
    const AISession first = output.cache.value(unknown);
    // The body ends in filler, so the end_turn seen in the head does not decide the status; a
    // max_tokens stop appended as the final line does.
    EXPECT_EQ(first.status, QStringLiteral("Unknown"));
    EXPECT_EQ(first.project, QStringLiteral("atlas"));
    EXPECT_EQ(first.model, QStringLiteral("claude-opus"));
    EXPECT_EQ(output.cache.value(finished).status, QStringLiteral("Interrupted"));
}

TEST_F(AIActivityScanTest, TailOfALargeCodexTranscriptReplaysOnlyItsOwnStretch)
{
    QByteArray body = R"({"timestamp":"2026-01-05T09:00:00Z","type":"response_item","payload":{"type":"function_call","name":"web_search","call_id":"old"}})" "\n";
    const QByteArray filler = R"({"type":"response_item","payload":{"type":"message","content":")" + QByteArray(300, 'y') + "\"}}\n";
    // The call sits in the head and its output lies more than tailBytes further on, so the tail
    // pass sees the output without its call.
    while (body.size() < AIActivityScan::tailBytes + AIActivityScan::headBytes)
        body += filler;
    body += R"({"timestamp":"2026-01-05T09:00:09Z","type":"response_item","payload":{"type":"function_call_output","call_id":"old"}})" "\n";
    const QString path = transcript(".codex/sessions/long.jsonl", body);
    const AISession session = scan().cache.value(path);
    // The call started before the tail window, so its answer matches nothing.
    EXPECT_EQ(session.activity, CodexActivity());
}

TEST(AIActivityScanRead, AFailedSeekSkipsTheTailPass)
{
    QByteArray bytes = transcriptFixture("codex-session.jsonl");
    UnseekableBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    AISession session = AISession::fresh("id", "codex", "/t/x.jsonl", 1);
    AIActivityScan::read(buffer, session);
    // Model and total still come from the head pass; only the activity that the tail pass would
    // add is missing.
    EXPECT_EQ(session.model, QStringLiteral("gpt-5-codex"));
    EXPECT_EQ(session.total, 1200);
    EXPECT_EQ(session.activity, CodexActivity());
}
