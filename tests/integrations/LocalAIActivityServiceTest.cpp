/*
 * Tests the local AI activity service. It scans a home folder's .claude and .codex transcripts
 * into a newest-first session list with a status message, and installs a status line through
 * ClaudeStatusBridge into .claude/settings.json. refresh() and connectClaude() answer through
 * callbacks on a later turn, so the fixture waits on them with waitUntil and counts changed
 * signals. The last test puts the service into an IntegrationServices hub.
 */
#include "integrations/IntegrationServices.h"
#include "integrations/LocalAIActivityService.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "QtPrinters.h"
#include "TranscriptFixtures.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using tavlora::test::setModified;
using tavlora::test::transcriptFixture;
using tavlora::test::ManualTime;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// Project names of the state's sessions, in list order.
QStringList projects(const QJsonObject &state)
{
    QStringList list;
    for (const QJsonValue &session : state[QStringLiteral("sessions")].toArray())
        list << session[QStringLiteral("project")].toString();
    return list;
}

class LocalAIActivityServiceTest : public ::testing::Test {
protected:
    // Starts the manual clock at the real current UTC time, since transcript ages become file
    // modification times relative to it.
    LocalAIActivityServiceTest()
        : time(QDateTime::currentDateTimeUtc())
        , service(time, home.path(),
                  ClaudeStatusBridge(home.file("support"), home.file(".claude/settings.json"),
                                     QStringLiteral(TAVLORA_JSON_FIELD)))
    {
        QObject::connect(&service, &AIActivityService::changed, [this] { ++changes; });
    }

    // Writes a transcript and sets its modification time age seconds before the clock's now; these
    // ages decide the session order.
    QString transcript(const QString &relative, const QByteArray &bytes, int age)
    {
        const QString path = home.write(relative, bytes);
        setModified(path, time.now().addSecs(-age));
        return path;
    }

    // One refresh, waited for.
    void refresh()
    {
        bool done = false;
        service.refresh([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // One install, waited for.
    Result<QString> connectClaude()
    {
        std::optional<Result<QString>> outcome;
        service.connectClaude([&](Result<QString> r) { outcome = std::move(r); });
        EXPECT_FALSE(outcome.has_value());   // answered on a later turn, never from inside the call
        // A timeout returns an Error so the caller's assertions fail instead of reading an empty
        // optional.
        if (!waitUntil([&] { return outcome.has_value(); }))
            return Error{QStringLiteral("no answer")};
        return *outcome;
    }

    ManualTime time;
    TempDir home;
    LocalAIActivityService service;
    int changes = 0;
};

} // namespace

TEST_F(LocalAIActivityServiceTest, StartsLookingAndReportsAnEmptyHome)
{
    // Before any refresh the state only says it is looking.
    EXPECT_EQ(service.state(), (QJsonObject{{"sessions", QJsonArray()}, {"message", "Looking for local sessions…"}}));
    refresh();
    // checked is the clock's time in seconds since the epoch, as a double.
    EXPECT_EQ(service.state(),
              (QJsonObject{{"sessions", QJsonArray()},
                           {"message", "No local Codex or Claude Code sessions found. Run either app on this computer "
                                       "to get started."},
                           {"checked", double(time.now().toMSecsSinceEpoch()) / 1000.0},
                           {"claudeStatusLine", false}}));
    // One change, from the one refresh.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(service.busy());
}

TEST_F(LocalAIActivityServiceTest, ListsSessionsNewestFirst)
{
    // The claude transcript is 20 seconds old and the codex one 10, so the codex session's
    // project, orbit, is listed first.
    transcript(".claude/projects/atlas/5b1c.jsonl", transcriptFixture("claude-session.jsonl"), 20);
    transcript(".codex/sessions/2026/01/05/rollout.jsonl", transcriptFixture("codex-session.jsonl"), 10);
    refresh();
    const QJsonObject state = service.state();
    EXPECT_EQ(projects(state), (QStringList{"orbit", "atlas"}));
    // The message is an empty string once sessions exist.
    EXPECT_EQ(state["message"], QString());
    EXPECT_EQ(state["sessions"][0]["activity"]["operation"], QStringLiteral("Editing code"));
}

TEST_F(LocalAIActivityServiceTest, ARefreshDuringARefreshDoesNothing)
{
    int finished = 0;
    service.refresh([&] { ++finished; });
    // The first refresh is still running.
    EXPECT_TRUE(service.busy());
    service.refresh([&] { ++finished; });
    EXPECT_EQ(finished, 1);   // the second one, at once
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(changes, 1);
}

// A refresh exactly 30 seconds after the last walk reuses it and misses new.jsonl. One millisecond
// more walks again, and new.jsonl, the newest file, comes first.
TEST_F(LocalAIActivityServiceTest, FoldersAreWalkedAtMostEveryThirtySeconds)
{
    transcript(".codex/sessions/first.jsonl", transcriptFixture("codex-session.jsonl"), 5);
    refresh();
    ASSERT_EQ(projects(service.state()).size(), 1);

    transcript(".claude/projects/atlas/new.jsonl", transcriptFixture("claude-session.jsonl"), 0);
    time.advance(30'000);
    refresh();
    EXPECT_EQ(projects(service.state()).size(), 1);
    time.advance(1);
    refresh();
    EXPECT_EQ(projects(service.state()), (QStringList{"atlas", "orbit"}));
}

TEST_F(LocalAIActivityServiceTest, ConnectClaudeInstallsAndReportsTheStatusLine)
{
    const Result<QString> message = connectClaude();
    ASSERT_TRUE(message.ok());
    // Success returns the bridge's plain message and flips claudeStatusLine at once.
    EXPECT_EQ(*message, ClaudeStatusBridge::plainMessage());
    EXPECT_EQ(service.state()["claudeStatusLine"], true);
    EXPECT_EQ(changes, 1);
    refresh();
    // The next scan finds the installed status line too.
    EXPECT_EQ(service.state()["claudeStatusLine"], true);

    home.write(".claude/settings.json", "[]");
    const Result<QString> refused = connectClaude();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("Claude Code settings are not a JSON object"));
    // A refused install still emits changed, making two.
    EXPECT_EQ(changes, 2);

    // Settings that are a FIFO nobody writes to neither hold the main thread
    // nor the scan: the install fails with a clear error, the scan counts
    // the status line as not set up.
    QFile::remove(home.file(".claude/settings.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(".claude/settings.json")).constData(), 0600), 0);
    const Result<QString> fifo = connectClaude();
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error().message, QStringLiteral("Claude Code settings couldn’t be read: it is not a regular file"));
    refresh();
    EXPECT_EQ(service.state()["claudeStatusLine"], false);
}

// Through the hub, the first tick after a read leaves the service idle and the second starts its
// refresh. The sessions then arrive with a hub change.
TEST_F(LocalAIActivityServiceTest, TheHubListsSessionsOnItsSecondTick)
{
    transcript(".codex/sessions/rollout.jsonl", transcriptFixture("codex-session.jsonl"), 5);
    IntegrationServices::Services services = IntegrationServices::standardServices(time, HostSettings());
    auto ai = std::make_unique<LocalAIActivityService>(
        time, home.path(),
        ClaudeStatusBridge(home.file("support"), home.file(".claude/settings.json"), QStringLiteral(TAVLORA_JSON_FIELD)));
    // Swaps in a service rooted at the temporary home.
    services.ai = std::move(ai);
    IntegrationServices hub(home.file("store"), time, time, std::move(services));
    int hubChanges = 0;
    QObject::connect(&hub, &IntegrationServices::changed, [&] { ++hubChanges; });

    hub.snapshot("ai", "w");
    time.advance(1000);
    hub.tick();
    time.advance(0);
    // hub.ai() is the service installed above, so the cast holds; tick 1 started no refresh.
    EXPECT_FALSE(static_cast<LocalAIActivityService &>(hub.ai()).busy());
    hub.snapshot("ai", "w");
    time.advance(1000);
    hub.tick();
    time.advance(0);
    ASSERT_TRUE(waitUntil([&] { return hubChanges > 0; }));
    EXPECT_EQ(projects(hub.snapshot("ai", "w")), QStringList{"orbit"});

    std::optional<Result<void>> reply;
    hub.perform("ai.connectClaude", {}, "w", [&](Result<void> r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] {
        // The reply comes from a queued task, so the clock is pumped while waiting.
        time.advance(0);
        return reply.has_value();
    }));
    EXPECT_TRUE(reply->ok());
    EXPECT_EQ(hub.snapshot("ai", "w")["claudeStatusLine"], true);
}
