// Every reader of a file the user controls, fed each kind of file a user's
// home may hold in its place: none blocks, none reads past its limit, and
// each treats a file it cannot use as missing or as a clear error.
#include "integrations/AIActivityScan.h"
#include "integrations/ClaudeStatusBridge.h"
#include "integrations/GitProjectService.h"
#include "support/HostileFiles.h"
#include "support/TempDir.h"

#include "FakeProcessRunner.h"
#include "QtPrinters.h"
#include "TranscriptFixtures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::FileKind;
using tavlora::test::forEachFileKind;
using tavlora::test::makeFile;
using tavlora::test::TempDir;
using tavlora::test::transcriptFixture;

namespace {

// Both the support folder and the Claude settings file are placed under the temporary folder, so
// no test touches the real home.
ClaudeStatusBridge bridgeIn(const TempDir &dir)
{
    return ClaudeStatusBridge(dir.file(QStringLiteral("support")), dir.file(QStringLiteral(".claude/settings.json")),
                              QStringLiteral(TAVLORA_JSON_FIELD));
}

} // namespace

TEST(UserFileReaders, ClaudeSettings)
{
    // The body runs once for each kind of file, and each pass makes its own TempDir so one kind
    // cannot leave anything behind for the next.
    forEachFileKind([](FileKind kind) {
        TempDir dir;
        const ClaudeStatusBridge bridge = bridgeIn(dir);
        const QString path = bridge.settings();
        // The settings already name the bridge's own script as the status line, so with a regular
        // file the bridge is expected to report itself as configured.
        const QByteArray settings = R"({"theme": "dark", "statusLine": {"command": "/bin/sh )"
            + ClaudeStatusBridge::shellQuoted(bridge.scriptPath()).toUtf8() + R"("}})";
        makeFile(kind, path, settings, ClaudeStatusBridge::settingsSizeLimit);
        // The size is taken before the bridge is touched, so the test can later check that an
        // oversize or unreadable file was left as it was.
        const qint64 size = QFileInfo(path).size();

        EXPECT_EQ(bridge.configured(), kind == FileKind::regular);
        const Result<QString> installed = bridge.install();
        if (kind == FileKind::regular) {
            EXPECT_TRUE(installed.ok());
            return;
        }
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error().kind, Error::Kind::fileSystem);
        // QString::section returns an empty string when the message has no "read: ", so a message
        // in the wrong form also fails the default branch.
        const QString reason = installed.error().message.section(QStringLiteral("read: "), 1);
        EXPECT_TRUE(installed.error().message.startsWith(QStringLiteral("Claude Code settings couldn’t be read: ")))
            << qPrintable(installed.error().message);
        // A fifo and a device link share one message, a folder and an oversize file each have
        // their own, and every other kind only needs some reason.
        switch (kind) {
        case FileKind::fifo:
        case FileKind::deviceLink:
            EXPECT_EQ(reason, QStringLiteral("it is not a regular file"));
            break;
        case FileKind::folder:
            EXPECT_EQ(reason, QStringLiteral("it is a folder"));
            break;
        case FileKind::overSize:
            EXPECT_EQ(reason, QStringLiteral("the file is larger than 1 MB"));
            break;
        default:
            EXPECT_FALSE(reason.isEmpty());
            break;
        }
        // Nothing took the place of what the user had.
        if (kind == FileKind::overSize || kind == FileKind::unreadable)
            EXPECT_EQ(QFileInfo(path).size(), size);
        else
            EXPECT_FALSE(QFileInfo(path).isFile());
    });
}

TEST(UserFileReaders, ClaudeStatusRecords)
{
    forEachFileKind([](FileKind kind) {
        TempDir dir;
        const ClaudeStatusBridge bridge = bridgeIn(dir);
        makeFile(kind, bridge.recordFolder() + QStringLiteral("/session.json"),
                 R"({"transcript_path": "/home/u/t.jsonl"})", ClaudeStatusBridge::recordSizeLimit);
        const QHash<QString, QJsonObject> statuses = bridge.statuses(QDateTime::currentDateTimeUtc());
        // Statuses are keyed by the transcript path written in the record, and only a regular
        // record file is expected to produce one.
        EXPECT_EQ(statuses.contains(QStringLiteral("/home/u/t.jsonl")), kind == FileKind::regular);
    });
}

// A transcript found by a walk and swapped before it is read: the scan
// leaves out what is no regular file, and reads a long one in its two
// windows only.
TEST(UserFileReaders, Transcripts)
{
    forEachFileKind([](FileKind kind) {
        TempDir home;
        const QString path = home.file(QStringLiteral(".claude/projects/atlas/5b1c.jsonl"));
        // The limit is the head window plus the tail window, so the oversize transcript is longer
        // than both windows together.
        makeFile(kind, path, transcriptFixture("claude-session.jsonl"),
                 AIActivityScan::headBytes + AIActivityScan::tailBytes);
        // The scan gets the home folder, one walked file tagged "claude", a false flag, a bridge
        // in the same home, an empty {} and the current time.
        const AIActivityScan::Input input{home.path(), {{path, QStringLiteral("claude")}}, false, bridgeIn(home), {},
                                          QDateTime::currentDateTimeUtc()};
        const AIActivityScan::Output output = AIActivityScan::run(input);
        // An oversize transcript still enters the cache because it is read only in its two
        // windows, while every other non-regular kind is left out.
        EXPECT_EQ(output.cache.contains(path), kind == FileKind::regular || kind == FileKind::overSize);
        if (kind == FileKind::regular) {
            // The expected project is the transcript's parent folder under .claude/projects.
            EXPECT_EQ(output.cache.value(path).project, QStringLiteral("atlas"));
        }
    });
}

TEST(UserFileReaders, ProjectChoices)
{
    forEachFileKind([](FileKind kind) {
        TempDir dir;
        makeFile(kind, dir.file(GitProjectService::settingsFile), R"({"project": "/home/u/app"})",
                 GitProjectService::settingsSizeLimit);
        test::FakeProcessRunner runner;
        // The fake runner stands in for running processes; the second argument is given as
        // nullptr.
        const GitProjectService service(dir.path(), nullptr, runner.runner());
        // Every kind except a regular file must read as no chosen project, not as an error.
        EXPECT_EQ(service.project(), kind == FileKind::regular ? std::optional<QString>(QStringLiteral("/home/u/app"))
                                                              : std::nullopt);
    });
}
