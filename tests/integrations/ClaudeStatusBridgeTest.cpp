/*
 * Tests ClaudeStatusBridge, which installs a shell script as the statusLine command in
 * home/.claude/settings.json. The bridge keeps any earlier command in a chain script, and later
 * reads the JSON records the script leaves for each session. The fixture points the bridge at a
 * temp support folder, the settings path and the built JSON-field helper. install writes the
 * script first, then reads the settings and rewrites only their statusLine entry, keeping the
 * other bytes and the file mode. runScript plays the host by piping JSON into the installed
 * script, and records lists what the script saved. Other tests call the helper directly, check
 * configured, and check how statuses filters and prunes records by age and size.
 */
#include "integrations/AISession.h"
#include "integrations/ClaudeStatusBridge.h"
#include "support/TempDir.h"

#include "QtPrinters.h"
#include "TranscriptFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::transcriptFixture;

namespace {

// Returns the permission bits of path (setuid, setgid, sticky and rwx), or -1 when stat fails, so
// tests can compare with octal modes such as 0600. stat follows links, so for a link it reports
// the target's mode.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Bytes that are not a JSON object, including invalid JSON, parse to an empty object, so a bad
// file makes a comparison fail rather than throw.
QJsonObject parsed(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

class ClaudeStatusBridgeTest : public ::testing::Test {
protected:
    // The support folder name is a parameter so the apostrophe fixture can put the script under a
    // path that needs shell quoting.
    explicit ClaudeStatusBridgeTest(const QString &supportName = QStringLiteral("support/Vorn"))
        : bridge(dir.file(supportName), dir.file("home/.claude/settings.json"), QStringLiteral(TAVLORA_JSON_FIELD))
    {
    }

    QByteArray settingsBytes() const { return dir.read("home/.claude/settings.json"); }
    void writeSettings(const QByteArray &bytes) const { dir.write("home/.claude/settings.json", bytes); }
    // This is the exact command install is expected to write: the script run by /bin/sh through
    // its single-quoted path.
    QString ourCommand() const { return "/bin/sh " + ClaudeStatusBridge::shellQuoted(bridge.scriptPath()); }

    struct Run {
        QByteArray output;
        int exitCode = -1;
    };

    // Runs the installed script as Claude Code would, with `input` on its
    // standard input.
    Run runScript(const QByteArray &input) const
    {
        // stdin gets the input and is then closed, so a script that reads to end of input can
        // finish. If the shell cannot start, the default Run is returned, with exitCode -1 and no
        // output.
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {bridge.scriptPath()});
        if (!process.waitForStarted())
            return {};
        process.write(input);
        process.closeWriteChannel();
        // The script gets up to twenty seconds. The wait's result is not checked, so a hang shows
        // up as a wrong exit code or wrong output.
        process.waitForFinished(20'000);
        return {process.readAllStandardOutput(), process.exitCode()};
    }

    QStringList records() const
    {
        // Hidden files are listed too, so a leftover dot-file in the record folder would make the
        // list differ.
        return QDir(bridge.recordFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    TempDir dir;
    ClaudeStatusBridge bridge;
};

} // namespace

TEST(ClaudeStatusBridgeQuoting, ApostrophesBecomeQuotedSequences)
{
    EXPECT_EQ(ClaudeStatusBridge::shellQuoted("/a b/c"), QStringLiteral("'/a b/c'"));
    // Each argument is wrapped in single quotes. An apostrophe inside becomes the sequence '\''
    // (close the quote, an escaped apostrophe, reopen), so /o'brien/x stays one shell word.
    EXPECT_EQ(ClaudeStatusBridge::shellQuoted("/o'brien/x"), QStringLiteral("'/o'\\''brien/x'"));
}

TEST_F(ClaudeStatusBridgeTest, InstallWithoutSettingsCreatesThem)
{
    // With no settings file, install creates one that holds only the statusLine entry, at mode
    // 0600. It also writes the script at 0755 and the record folder at 0700, and no chain file,
    // since there was no earlier command.
    const Result<QString> message = bridge.install();
    ASSERT_TRUE(message.ok()) << message.error().message.toStdString();
    EXPECT_EQ(*message, ClaudeStatusBridge::plainMessage());

    EXPECT_EQ(parsed(settingsBytes()),
              (QJsonObject{{"statusLine", QJsonObject{{"command", ourCommand()}, {"type", "command"}}}}));
    EXPECT_EQ(modeOf(dir.file("home/.claude/settings.json")), 0600);
    EXPECT_EQ(dir.read("support/Vorn/claude-status.sh"), bridge.scriptText().toUtf8());
    EXPECT_EQ(modeOf(bridge.scriptPath()), 0755);
    EXPECT_EQ(modeOf(bridge.recordFolder()), 0700);
    EXPECT_FALSE(QFileInfo::exists(bridge.chainPath()));
    EXPECT_TRUE(bridge.configured());
}

TEST_F(ClaudeStatusBridgeTest, InstallOverAStatusLineOfTheUsersOwnChainsIt)
{
    // The user's own command and extra fields must survive. The command moves to the chain script,
    // while padding and the unrelated model key stay in the settings.
    writeSettings(R"({"model":"opus","statusLine":{"type":"command","command":"~/bin/line.sh --short","padding":2}})");
    // The file is set to 0640 here, so the test can check that install keeps the file's existing
    // mode instead of resetting it to 0600.
    QFile::setPermissions(dir.file("home/.claude/settings.json"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    const Result<QString> first = bridge.install();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, ClaudeStatusBridge::chainMessage());
    EXPECT_EQ(dir.read("support/Vorn/claude-status-chain.sh"), QByteArray("~/bin/line.sh --short\n"));
    EXPECT_EQ(parsed(settingsBytes()),
              (QJsonObject{{"model", "opus"},
                           {"statusLine", QJsonObject{{"command", ourCommand()}, {"type", "command"}, {"padding", 2}}}}));
    EXPECT_EQ(modeOf(dir.file("home/.claude/settings.json")), 0640);

    // A second install finds its own command and leaves the chain alone.
    dir.write("support/Vorn/claude-status-chain.sh", "marker\n");
    const Result<QString> second = bridge.install();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, ClaudeStatusBridge::plainMessage());
    EXPECT_EQ(dir.read("support/Vorn/claude-status-chain.sh"), QByteArray("marker\n"));
}

TEST_F(ClaudeStatusBridgeTest, EmptyCommandIsNotChained)
{
    // An empty command counts as no command: install returns the plain message and writes no chain
    // file.
    writeSettings(R"({"statusLine":{"type":"command","command":""}})");
    const Result<QString> message = bridge.install();
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(*message, ClaudeStatusBridge::plainMessage());
    EXPECT_FALSE(QFileInfo::exists(bridge.chainPath()));
}

// Puts the support folder under a directory whose name holds an apostrophe, to test how the script
// path is quoted in the command and inside the script.
class ClaudeStatusBridgeApostropheTest : public ClaudeStatusBridgeTest {
protected:
    ClaudeStatusBridgeApostropheTest() : ClaudeStatusBridgeTest(QStringLiteral("o'brien/Vorn")) {}
};

TEST_F(ClaudeStatusBridgeApostropheTest, ItsOwnQuotedCommandIsNeverChained)
{
    writeSettings(R"({"statusLine":{"type":"command","command":"starship prompt"}})");
    ASSERT_TRUE(bridge.install().ok());
    ASSERT_EQ(parsed(settingsBytes()).value("statusLine").toObject().value("command"), ourCommand());
    EXPECT_TRUE(bridge.configured());

    const Result<QString> again = bridge.install();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, ClaudeStatusBridge::plainMessage());
    // The second install must recognise the quoted command as its own. Otherwise it would chain
    // the bridge to itself and overwrite the user's first command, which is still in the chain
    // file.
    EXPECT_EQ(dir.read("o'brien/Vorn/claude-status-chain.sh"), QByteArray("starship prompt\n"));

    // The script itself runs and reaches the chain through its quoted path.
    const Run run = runScript(R"({"session_id":"s1"})");
    // The record is named after session_id, so s1 yields s1.json in the record folder under the
    // apostrophe directory.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(records(), QStringList{"s1.json"});
}

TEST_F(ClaudeStatusBridgeTest, SettingsReachedThroughALinkStayALink)
{
    dir.write("dotfiles/claude.json", R"({"theme":"dark"})");
    QFile::setPermissions(dir.file("dotfiles/claude.json"), QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(dir.file("home/.claude"));
    // The link target is relative to the link's own folder, so it resolves to
    // dotfiles/claude.json. install must write through the link, leave it a link and keep the
    // target's 0600 mode.
    ASSERT_TRUE(QFile::link("../../dotfiles/claude.json", dir.file("home/.claude/settings.json")));

    ASSERT_TRUE(bridge.install().ok());
    EXPECT_TRUE(QFileInfo(dir.file("home/.claude/settings.json")).isSymLink());
    EXPECT_EQ(parsed(dir.read("dotfiles/claude.json")),
              (QJsonObject{{"theme", "dark"}, {"statusLine", QJsonObject{{"command", ourCommand()}, {"type", "command"}}}}));
    EXPECT_EQ(modeOf(dir.file("dotfiles/claude.json")), 0600);
}

// Claude Code's settings are the user's: the rewrite touches the
// "statusLine" entry alone, so numbers a JSON library would round or
// reformat, the spacing and the order of keys all stay as written.
TEST_F(ClaudeStatusBridgeTest, RewriteChangesTheStatusLineEntryAlone)
{
    // Wrapping the command in a one-element array and dropping the brackets gives it as compact
    // JSON encodes it: quoted, with any escapes. The expected settings text is built from this.
    const QByteArray command = QJsonDocument(QJsonArray{ourCommand()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);

    // An entry of the user's own, amid odd spacing: only its value changes.
    const QByteArray oldEntry = R"({"command": "mine.sh", "padding": 0})";
    // The 20-digit integer, 1.0, 1.50, -0.0 and 1e3 would change if the file were parsed and
    // written out again. The spacing and key order are irregular too, so any rewrite of the whole
    // document would show in the byte comparisons below.
    const QByteArray before = "{\n  \"zeta\" : 12345678901234567890,\n\t\"ratio\":1.0,\n  \"statusLine\" : " + oldEntry
        + ",\n  \"alpha\": [1.50, -0.0, 1e3],  \"nested\": {\"b\": 1, \"a\": 2}\n}\n";
    writeSettings(before);
    ASSERT_TRUE(bridge.install().ok());
    const QByteArray after = settingsBytes();
    // The bytes before the old entry must match, and so must the bytes after it, with the offset
    // shifted by how much the file grew. Only the middle span, oldEntry.size() + grown bytes long,
    // may differ, and it must parse to the new entry with padding kept.
    const qsizetype start = before.indexOf(oldEntry);
    const qsizetype grown = after.size() - before.size();
    EXPECT_EQ(after.left(start), before.left(start));
    EXPECT_EQ(after.mid(start + oldEntry.size() + grown), before.mid(start + oldEntry.size()));
    EXPECT_EQ(parsed(after.mid(start, oldEntry.size() + grown)),
              (QJsonObject{{"command", ourCommand()}, {"padding", 0}, {"type", "command"}}));
    // The user's command moves to the chain script, followed by a newline.
    EXPECT_EQ(dir.read("support/Vorn/claude-status-chain.sh"), QByteArray("mine.sh\n"));

    // The expected outputs pin the layout. A new member copies the indent of the existing members
    // (two spaces in the first case) and its nested members go one level deeper. An empty object
    // gets four spaces, and a one-line file gets no newlines.
    const struct {
        QByteArray before;
        QByteArray after;
    } cases[] = {
        // No entry yet: one more member after the last, indented like the others.
        {"{\n  \"bigId\": 12345678901234567890,\n  \"ratio\": 1.0\n}\n",
         "{\n  \"bigId\": 12345678901234567890,\n  \"ratio\": 1.0,\n  \"statusLine\": {\n    \"command\": " + command
             + ",\n    \"type\": \"command\"\n  }\n}\n"},
        // On one line, it stays on one line.
        {R"({"b":1.0,"a":12345678901234567890})",
         R"({"b":1.0,"a":12345678901234567890, "statusLine":{"command":)" + command + R"(,"type":"command"}})"},
        // An empty object.
        {"{}", "{\n    \"statusLine\": {\n        \"command\": " + command + ",\n        \"type\": \"command\"\n    }\n}"},
        // A key written with an escape is the same key, replaced in place.
        {"{\"status\\u004cine\": 7,\n \"n\": 1.0}",
         "{\"status\\u004cine\": {\"command\":" + command + ",\"type\":\"command\"},\n \"n\": 1.0}"},
        // Of a repeated key the last counts, as for every JSON reader.
        {"{\"statusLine\": 1,\n \"statusLine\": 2\n}",
         "{\"statusLine\": 1,\n \"statusLine\": {\n  \"command\": " + command + ",\n  \"type\": \"command\"\n }\n}"},
    };
    // Each case's settings are written whole and the result is compared byte for byte, so
    // separators and indentation must match exactly.
    for (const auto &c : cases) {
        writeSettings(c.before);
        ASSERT_TRUE(bridge.install().ok()) << c.before.constData();
        EXPECT_EQ(settingsBytes(), c.after) << c.before.constData();
    }
}

// The uninstall steps put the saved entry back with the field reader: what
// it cannot use (no saved entry, one that is no JSON value, settings that
// are no object or missing) fails with the reason and changes nothing.
TEST_F(ClaudeStatusBridgeTest, PuttingAnEntryBackRefusesWhatItCannotUseAndChangesNothing)
{
    // Each case pairs an optional saved entry and an optional settings file with text that must
    // appear in the helper's error output.
    const struct {
        const char *what;
        std::optional<QByteArray> saved;      // none: no saved file
        std::optional<QByteArray> settings;   // none: no settings file
        const char *reason;
    } cases[] = {
        {"no saved entry", std::nullopt, QByteArray("{\"a\": 1}"), "saved.json"},
        {"a saved entry that is no JSON value", QByteArray("{\"type\": "), QByteArray("{\"a\": 1}"),
         "holds no single JSON value"},
        {"settings that are no object", QByteArray("{}"), QByteArray("[1, 2]"), "is not a JSON object"},
        {"settings that are no JSON", QByteArray("{}"), QByteArray("{\"a\": }"), "is not a JSON object"},
        {"no settings", QByteArray("{}"), std::nullopt, "settings.json"},
    };
    // Both files are removed first, so no case inherits the files of the case before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file("saved.json"));
        QFile::remove(dir.file("home/.claude/settings.json"));
        if (c.saved)
            dir.write("saved.json", *c.saved);
        if (c.settings)
            writeSettings(*c.settings);
        QProcess put;
        // The arguments are --put, the field name, the file holding the entry and the settings
        // file to change, in that order.
        put.start(QStringLiteral(TAVLORA_JSON_FIELD), {QStringLiteral("--put"), QStringLiteral("statusLine"),
                                                       dir.file("saved.json"), dir.file("home/.claude/settings.json")});
        ASSERT_TRUE(put.waitForFinished(20'000));
        // Every refusal exits with status 1. A missing settings file must stay missing, and an
        // existing one must keep its exact bytes.
        EXPECT_EQ(put.exitCode(), 1);
        EXPECT_TRUE(put.readAllStandardError().contains(c.reason));
        EXPECT_EQ(QFileInfo::exists(dir.file("home/.claude/settings.json")), c.settings.has_value());
        if (c.settings) {
            EXPECT_EQ(settingsBytes(), *c.settings);
        }
    }
}

TEST_F(ClaudeStatusBridgeTest, SettingsThatCannotBeUsedStayByteForByte)
{
    // invalid covers valid JSON that is not an object. decoding covers bytes that are not a single
    // JSON value, such as empty input, two values in a row or a cut-off object; its message comes
    // from the JSON reader.
    const struct {
        QByteArray bytes;
        Error::Kind kind;
        const char *message;   // empty: the JSON reader's own text
    } cases[] = {
        {"[1, 2]\n", Error::Kind::invalid, "Claude Code settings are not a JSON object"},
        {"\"text\"", Error::Kind::invalid, "Claude Code settings are not a JSON object"},
        {" 42 ", Error::Kind::invalid, "Claude Code settings are not a JSON object"},
        {"[1] [2]", Error::Kind::decoding, ""},
        {"{\"statusLine\": {\"command\": \"x\"},", Error::Kind::decoding, ""},
        {"", Error::Kind::decoding, ""},
    };
    for (const auto &c : cases) {
        writeSettings(c.bytes);
        // The script is removed before each install, so finding it again shows install wrote it
        // even though the settings could not be used.
        QFile::remove(bridge.scriptPath());
        const Result<QString> result = bridge.install();
        ASSERT_FALSE(result.ok()) << c.bytes.constData();
        EXPECT_EQ(result.error().kind, c.kind) << c.bytes.constData();
        if (*c.message)
            EXPECT_EQ(result.error().message, QString::fromLatin1(c.message));
        else
            EXPECT_FALSE(result.error().message.isEmpty());
        EXPECT_EQ(settingsBytes(), c.bytes);
        EXPECT_TRUE(QFileInfo::exists(bridge.scriptPath()));   // written before the settings were read
        // No chain is written when the settings cannot be used.
        EXPECT_FALSE(QFileInfo::exists(bridge.chainPath()));
    }
}

TEST_F(ClaudeStatusBridgeTest, UnreadableSettingsFailTheInstall)
{
    // A folder in the file's place cannot be read even by root.
    QDir().mkpath(dir.file("home/.claude/settings.json"));
    // A file inside the folder checks that the failed install leaves the folder's contents alone.
    dir.write("home/.claude/settings.json/keep", "mine");
    const Result<QString> result = bridge.install();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Error::Kind::fileSystem);
    EXPECT_TRUE(result.error().message.startsWith("Claude Code settings couldn’t be read"));
    EXPECT_EQ(dir.read("home/.claude/settings.json/keep"), QByteArray("mine"));

    // So does a loop of links.
    TempDir other;
    QDir().mkpath(other.file(".claude"));
    // The two links point at each other, so resolving settings.json never reaches a file. install
    // fails with a file-system error and leaves the link in place.
    QFile::link(other.file(".claude/a.json"), other.file(".claude/settings.json"));
    QFile::link(other.file(".claude/settings.json"), other.file(".claude/a.json"));
    const ClaudeStatusBridge looped(other.file("support"), other.file(".claude/settings.json"), TAVLORA_JSON_FIELD);
    const Result<QString> loop = looped.install();
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.error().kind, Error::Kind::fileSystem);
    EXPECT_TRUE(QFileInfo(other.file(".claude/settings.json")).isSymLink());
}

TEST_F(ClaudeStatusBridgeTest, AMissingHelperFailsTheInstallBeforeAnythingIsWritten)
{
    writeSettings(R"({"statusLine":{"command":"mine"}})");
    // The helper path names a file that does not exist. install checks for it first, so neither
    // the support folder nor the settings are created or changed.
    const ClaudeStatusBridge alone(dir.file("support/Vorn"), dir.file("home/.claude/settings.json"),
                                   dir.file("bin/tavlora-json-field"));
    const Result<QString> result = alone.install();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              QStringLiteral("Tavlora’s status-line helper “tavlora-json-field” is missing; reinstall Tavlora."));
    EXPECT_FALSE(QFileInfo::exists(dir.file("support")));
    EXPECT_EQ(settingsBytes(), QByteArray(R"({"statusLine":{"command":"mine"}})"));
}

TEST_F(ClaudeStatusBridgeTest, ConfiguredReadsTheCommand)
{
    const QString script = bridge.scriptPath();
    // An empty settings value means the file stays removed. In these cases configured is true only
    // when statusLine.command is a string that contains the script path, even with other words
    // around it as in the nice case. No file, bad JSON, a non-object, no entry, a number or
    // another script all give false.
    const struct {
        QByteArray settings;   // empty: no file
        bool configured;
    } cases[] = {
        {{}, false},
        {"not json", false},
        {"[]", false},
        {R"({"theme":"dark"})", false},
        {R"({"statusLine":{"command":7}})", false},
        {R"({"statusLine":{"command":"other.sh"}})", false},
        {R"({"statusLine":{"command":"nice -n 5 sh )" + script.toUtf8() + R"( --fast"}})", true},
        {R"({"statusLine":{"command":")" + ourCommand().toUtf8() + R"("}})", true},
    };
    for (const auto &c : cases) {
        QFile::remove(dir.file("home/.claude/settings.json"));
        if (!c.settings.isEmpty())
            writeSettings(c.settings);
        EXPECT_EQ(bridge.configured(), c.configured) << c.settings.constData();
    }
}

TEST_F(ClaudeStatusBridgeTest, StatusesReadRecordsAndPruneOldOnes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Writes a record and sets its modification time ageSeconds into the past, since statuses
    // judges a record's age by that time.
    const auto record = [&](const QString &name, const QByteArray &bytes, qint64 ageSeconds) {
        const QString path = dir.write("support/Vorn/claude-status/" + name, bytes);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return path;
    };
    record("s1.json", R"({"session_id":"s1","transcript_path":"/h/.claude/projects/p/../p/s1.jsonl",
        "rate_limits":{"five_hour":{"used_percentage":5}},"context_window":{"context_window_size":200000},
        "model":{"display_name":"Opus"}})", 60);
    record("s2.json", R"({"transcript_path":"/h/s2.jsonl","rate_limits":"none"})", 0);
    record("no-transcript.json", R"({"session_id":"s3"})", 0);
    record("broken.json", R"({"transcript_path":)", 0);
    record(".incoming.abc", R"({"transcript_path":"/h/hidden.jsonl"})", 0);
    record("notes.txt", R"({"transcript_path":"/h/txt.jsonl"})", 0);
    // Pads the JSON with trailing spaces to exactly size bytes, so big is one byte over
    // recordSizeLimit and limit is exactly at it.
    const auto sized = [](const QByteArray &json, qint64 size) -> QByteArray { return json + QByteArray(size - json.size(), ' '); };
    const QString big = record("big.json", sized(R"({"transcript_path":"/h/big.jsonl"})", ClaudeStatusBridge::recordSizeLimit + 1), 0);
    const QString limit = record("limit.json", sized(R"({"transcript_path":"/h/limit.jsonl"})", ClaudeStatusBridge::recordSizeLimit), 0);
    const QString old = record("old.json", R"({"transcript_path":"/h/old.jsonl"})", 31 * 86'400);
    const QString aging = record("aging.json", R"({"transcript_path":"/h/aging.jsonl"})", 29 * 86'400);

    // Four records count: s1, s2, limit and aging. no-transcript has no transcript_path, broken is
    // not JSON, and the hidden .incoming file and notes.txt are ignored. big is over the limit but
    // stays on disk, while old is past thirty days and is deleted.
    const QHash<QString, QJsonObject> statuses = bridge.statuses(now);
    const auto secondsOf = [](const QString &path) {
        return double(QFileInfo(path).lastModified().toMSecsSinceEpoch()) / 1000.0;
    };
    EXPECT_EQ(statuses.keys().size(), 4);
    // Keys are transcript paths with the . and .. segments resolved. In these records each value
    // keeps only the rate_limits and context_window objects, plus updated, the file's modification
    // time in seconds. session_id, model and the non-object rate_limits of s2 are dropped.
    EXPECT_EQ(statuses.value("/h/.claude/projects/p/s1.jsonl"),
              (QJsonObject{{"updated", secondsOf(dir.file("support/Vorn/claude-status/s1.json"))},
                           {"rate_limits", QJsonObject{{"five_hour", QJsonObject{{"used_percentage", 5}}}}},
                           {"context_window", QJsonObject{{"context_window_size", 200000}}}}));
    EXPECT_EQ(statuses.value("/h/s2.jsonl"), (QJsonObject{{"updated", secondsOf(dir.file("support/Vorn/claude-status/s2.json"))}}));
    EXPECT_TRUE(statuses.contains("/h/limit.jsonl"));
    EXPECT_TRUE(statuses.contains("/h/aging.jsonl"));
    EXPECT_TRUE(QFileInfo::exists(big));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(aging));

    // Thirty days on, the aging record goes too.
    EXPECT_FALSE(bridge.statuses(now.addDays(2)).contains("/h/aging.jsonl"));
    // Moving now on two days takes the 29-day record past thirty days, and the call deletes the
    // file as well as leaving it out.
    EXPECT_FALSE(QFileInfo::exists(aging));
}

TEST_F(ClaudeStatusBridgeTest, StatusesOfAMissingFolderAreEmpty)
{
    // With no record folder, statuses returns an empty hash rather than failing.
    EXPECT_TRUE(bridge.statuses(QDateTime::currentDateTimeUtc()).isEmpty());
}

TEST_F(ClaudeStatusBridgeTest, ScriptSavesTheRecordAndPrintsItsLine)
{
    ASSERT_TRUE(bridge.install().ok());
    // The session id holds a slash and a space. The record name drops both, so ab/c d-1.x_y
    // becomes abcd-1.x_y.json.
    const QByteArray input = R"({"session_id":"ab/c d-1.x_y","transcript_path":"/h/t.jsonl",
        "model":{"display_name":"Opus 4.1"},"context_window":{"used_percentage":42.7},
        "rate_limits":{"five_hour":{"used_percentage":80}}})";
    const Run run = runScript(input);
    EXPECT_EQ(run.exitCode, 0);
    // The line is the model name, the context percentage cut to an integer (42.7 gives 42) and the
    // five-hour limit as 5h, joined by a middle dot. The record is the input byte for byte, at
    // mode 0600.
    EXPECT_EQ(run.output, QString("Opus 4.1 · 42% context · 5h 80%\n").toUtf8());
    EXPECT_EQ(records(), QStringList{"abcd-1.x_y.json"});
    EXPECT_EQ(dir.read("support/Vorn/claude-status/abcd-1.x_y.json"), input);
    EXPECT_EQ(modeOf(dir.file("support/Vorn/claude-status/abcd-1.x_y.json")), 0600);
}

TEST_F(ClaudeStatusBridgeTest, StatusLineFixtureReachesTheSession)
{
    ASSERT_TRUE(bridge.install().ok());
    const QByteArray input = transcriptFixture("claude-status-line.json");
    const Run run = runScript(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QString("Opus 4.1 · 61% context · 5h 37% · 7d 12%\n").toUtf8());
    EXPECT_EQ(records(), QStringList{"5b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0.json"});

    const QString transcript =
        "/home/ana/.claude/projects/-home-ana-work-atlas/5b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0.jsonl";
    const QJsonObject status = bridge.statuses(QDateTime::currentDateTimeUtc()).value(transcript);
    // The record is found by its transcript path and applied to a fresh session, so the printed
    // line and the session's limits, window and context all come from one fixture.
    AISession session = AISession::fresh("id", "claude", transcript, 1);
    session.apply(status);
    EXPECT_EQ(session.limits,
              (QJsonArray{QJsonObject{{"used", 37.5}, {"minutes", 300}, {"resets", 1767621600}, {"name", "5 hour"}},
                          QJsonObject{{"used", 12}, {"minutes", 10080}, {"resets", 1768118400}, {"name", "7 day"}}}));
    EXPECT_EQ(session.window, 200000);
    EXPECT_EQ(session.context, 122500);
    EXPECT_GT(session.statusAt, 0);
}

TEST_F(ClaudeStatusBridgeTest, ScriptLines)
{
    ASSERT_TRUE(bridge.install().ok());
    // Empty input or input that is not JSON gives the fallback name Claude, and so does an empty
    // display name. A non-number or negative percentage is left out, 12.9 is cut to 12, and 0 is
    // still shown.
    const std::pair<QByteArray, QString> cases[] = {
        {R"({})", "Claude\n"},
        {"not json at all", "Claude\n"},
        {R"({"model":{"display_name":""},"rate_limits":{"seven_day":{"used_percentage":12.9}}})", "Claude · 7d 12%\n"},
        {R"({"model":{"display_name":"Sonnet"},"context_window":{"used_percentage":"high"},
            "rate_limits":{"five_hour":{"used_percentage":-3},"seven_day":{"used_percentage":100}}})", "Sonnet · 7d 100%\n"},
        {R"({"context_window":{"used_percentage":0}})", "Claude · 0% context\n"},
    };
    for (const auto &[input, line] : cases) {
        const Run run = runScript(input);
        EXPECT_EQ(run.exitCode, 0) << input.constData();
        EXPECT_EQ(QString::fromUtf8(run.output), line) << input.constData();
        // Without a session id nothing is left behind.
        EXPECT_EQ(records(), QStringList()) << input.constData();
    }
}

TEST_F(ClaudeStatusBridgeTest, ScriptCutsLongIdsAndMakesItsFolderPrivate)
{
    ASSERT_TRUE(bridge.install().ok());
    QDir(bridge.recordFolder()).removeRecursively();
    // An id of 130 characters is cut to 120 in the record name. The record folder was removed
    // first, so the script itself recreates it, with mode 0700.
    const QByteArray id(130, 'a');
    const Run run = runScript(R"({"session_id":")" + id + "\"}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(records(), QStringList{QString(120, u'a') + ".json"});
    EXPECT_EQ(modeOf(bridge.recordFolder()), 0700);
}

TEST_F(ClaudeStatusBridgeTest, ScriptHandsTheRecordToThePreviousStatusLine)
{
    // The earlier command prints a prefix and then copies its stdin. Output equal to "mine: " plus
    // the input shows the chain got the same JSON and its output became the status line.
    writeSettings(R"({"statusLine":{"type":"command","command":"printf 'mine: '; cat"}})");
    ASSERT_TRUE(bridge.install().ok());
    const QByteArray input = R"({"session_id":"s9","model":{"display_name":"Opus"}})";
    const Run run = runScript(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "mine: " + input);
    EXPECT_EQ(records(), QStringList{"s9.json"});

    // A failing chain still ends the script with status 0.
    dir.write("support/Vorn/claude-status-chain.sh", "exit 3\n");
    EXPECT_EQ(runScript(input).exitCode, 0);
}
