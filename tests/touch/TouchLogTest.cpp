/*
 * Tests TouchLog against a temporary folder and a ManualTime clock by reading the file back byte
 * for byte. Each test either flushes or destroys the log before reading, because those are the
 * steps that make appended lines visible here. The cases cover the time stamp format, emptying at
 * the size limit, dropping a torn last line, an unwritable folder, order across many lines, and a
 * file removed while open. They also cover private permissions with symbolic links refused, and a
 * FIFO in place of the log. Warnings are collected through MessageCapture.
 */
#include "touch/TouchLog.h"

#include "support/ManualTime.h"
#include "support/MessageCapture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

TEST(TouchLog, AppendsTimestampedLinesCreatingTheFolder)
{
    TempDir dir;
    // Half a second past 22:44:59, yet the expected lines read 22:44:59Z: the stamp keeps whole
    // seconds only, in ISO form with a Z.
    ManualTime time(QDateTime(QDate(2026, 12, 13), QTime(22, 44, 59, 500), Qt::UTC));
    const TouchLog log(dir.file(QStringLiteral("Vorn")), time);
    log.append(QStringLiteral("Direct touch connected"));
    // The typographic apostrophe is not ASCII, so the comparison below is on UTF-8 bytes.
    log.append(QStringLiteral("Waiting for the Edge’s USB connection"));
    log.flush();
    EXPECT_EQ(dir.read(QStringLiteral("Vorn/touch.log")),
              QStringLiteral("2026-12-13T22:44:59Z Direct touch connected\n"
                             "2026-12-13T22:44:59Z Waiting for the Edge’s USB connection\n")
                  .toUtf8());
}

TEST(TouchLog, EmptiesTheFileOnceItReachesTheLimit)
{
    // Each existing file is c.size bytes, ending in a line feed. 200000 bytes is kept and 200001
    // is emptied, so the boundary lies between those two sizes. The new line lands after the old
    // content or alone.
    const struct {
        qint64 size;
        bool emptied;
    } cases[] = {{200000, false}, {200001, true}, {250000, true}};
    for (const auto &c : cases) {
        TempDir dir;
        ManualTime time;
        dir.write(QStringLiteral("touch.log"), QByteArray(c.size - 1, 'x') + '\n');
        // The expected line shows ManualTime's default moment as 2026-01-05 09:00:00 UTC. The
        // temporary log is destroyed at the end of this statement, which writes the line.
        TouchLog(dir.path(), time).append(QStringLiteral("m"));
        const QByteArray line = "2026-01-05T09:00:00Z m\n";
        const QByteArray content = dir.read(QStringLiteral("touch.log"));
        // For 200001 bytes the file ends up 0 + 23 bytes, the new line alone.
        EXPECT_EQ(content.size(), (c.emptied ? 0 : c.size) + line.size()) << c.size;
        EXPECT_TRUE(content.endsWith(line));
    }
}

TEST(TouchLog, DropsALineCutShortBeforeTheNextOne)
{
    const QByteArray whole = "2026-01-05T08:00:00Z whole\n";
    const QByteArray longWhole = "2026-01-05T08:00:00Z " + QByteArray(9000, 'w') + '\n';
    // before is the file as found, kept is what must stay in front of the new line. Only text
    // after the last line feed counts as torn. The 9000-byte line ahead of a seven-byte fragment
    // must survive the search back for that line feed. A file with no line feed at all loses
    // everything.
    const struct {
        QByteArray before;
        QByteArray kept;
    } cases[] = {
        {whole + "2026-01-05T08:00:00Z cut sh", whole},
        {whole + whole, whole + whole},
        // A fragment longer than one read back from the end.
        {whole + "2026-01-05T08:00:00Z " + QByteArray(10000, 'c'), whole},
        {longWhole + "2026-01", longWhole},
        {"2026-01-05T08:00:00Z no line yet", ""},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ManualTime time;
        dir.write(QStringLiteral("touch.log"), c.before);
        TouchLog(dir.path(), time).append(QStringLiteral("m"));
        EXPECT_EQ(dir.read(QStringLiteral("touch.log")), c.kept + "2026-01-05T09:00:00Z m\n") << c.before.left(40).toStdString();
    }
}

TEST(TouchLog, UnwritableFolderIsIgnored)
{
    TempDir dir;
    ManualTime time;
    // A plain file called file makes the folder file/Vorn impossible to create. Appending and
    // flushing must neither fail the test nor change this file.
    dir.write(QStringLiteral("file"), "x");
    {
        const TouchLog log(dir.file(QStringLiteral("file/Vorn")), time);
        for (int i = 0; i < 3; ++i)
            log.append(QStringLiteral("m"));
        log.flush();
    }
    EXPECT_EQ(dir.read(QStringLiteral("file")), QByteArray("x"));
}

// Lines are handed to a writer thread: all of them reach the file, in the
// order they were appended, with the time of their append, by the time the
// log is gone.
TEST(TouchLog, WritesEveryLineInOrderByTheTimeItIsDestroyed)
{
    TempDir dir;
    ManualTime time(QDateTime(QDate(2026, 12, 13), QTime(22, 0), Qt::UTC));
    QByteArray expected;
    {
        const TouchLog log(dir.path(), time);
        for (int i = 0; i < 2000; ++i) {
            log.append(QStringLiteral("line %1").arg(i));
            // The expected stamp is the clock at append time. The clock moves on a second right
            // after, while the line may still wait for the writer thread, so a stamp taken at
            // writing would differ.
            expected += time.now().toString(Qt::ISODate).toUtf8() + " line " + QByteArray::number(i) + '\n';
            time.setNow(time.now().addSecs(1));
        }
    }
    EXPECT_EQ(dir.read(QStringLiteral("touch.log")), expected);
}

// The file stays open between lines, yet the limit is checked before each
// one: the line that crosses it is kept, the next one starts a new file.
TEST(TouchLog, EmptiesTheOpenFileBeforeTheLineAfterTheLimit)
{
    TempDir dir;
    ManualTime time;
    // 23 bytes: 20 for the stamp, a blank, the message, a line feed.
    const QByteArray line = "2026-01-05T09:00:00Z m\n";
    // Whole lines: a last line without its newline would be dropped as torn.
    dir.write(QStringLiteral("touch.log"), QByteArray(TouchLog::sizeLimit - 3, 'x') + '\n');
    {
        const TouchLog log(dir.path(), time);
        log.append(QStringLiteral("m"));
        log.flush();
        // The file started at sizeLimit - 2 bytes, still under the limit, so the first line was
        // added to it: now sizeLimit + 21 bytes, past the limit.
        EXPECT_EQ(dir.read(QStringLiteral("touch.log")).size(), TouchLog::sizeLimit - 2 + line.size());
        // This append finds the open file past the limit and empties it first. The one after finds
        // 23 bytes and adds to them, which leaves two lines.
        log.append(QStringLiteral("m"));
        log.append(QStringLiteral("m"));
    }
    EXPECT_EQ(dir.read(QStringLiteral("touch.log")), line + line);
}

TEST(TouchLog, ALogRemovedWhileOpenStartsAgain)
{
    TempDir dir;
    ManualTime time;
    const TouchLog log(dir.path(), time);
    log.append(QStringLiteral("before"));
    log.flush();
    // Removed after a flush while the log keeps the file open. The next line must appear at the
    // path again, not go into the unlinked file.
    ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("touch.log"))));
    log.append(QStringLiteral("after"));
    log.flush();
    EXPECT_EQ(dir.read(QStringLiteral("touch.log")), QByteArray("2026-01-05T09:00:00Z after\n"));
}

// The log is ours alone: created 0600 in a folder created 0700, and never
// written through a link put in its place, whether there before the first
// line or swapped in while the log is open. An older log open to others is
// made private.
TEST(TouchLog, IsPrivateAndNeverWrittenThroughALink)
{
    // What is put at the log's path before the log is created, or while it is open.
    enum class Planted { nothing, linkBefore, linkWhileOpen, openLog };
    const struct {
        const char *name;
        Planted planted;
    } cases[] = {
        {"fresh", Planted::nothing},
        {"link planted", Planted::linkBefore},
        {"link swapped in", Planted::linkWhileOpen},
        {"older log open to others", Planted::openLog},
    };
    const QByteArray victimText = "first line\nlast line\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ManualTime time;
        const QString folder = dir.file(QStringLiteral("Vorn"));
        const QString logPath = folder + QStringLiteral("/touch.log");
        // The file a planted link points to: its content must never change.
        const QString victim = dir.write(QStringLiteral("victim.txt"), victimText);
        // The folder exists beforehand only when something is planted in it, so the folder's own
        // mode is checked in the fresh case alone.
        if (c.planted != Planted::nothing)
            QDir().mkpath(folder);
        if (c.planted == Planted::linkBefore) {
            ASSERT_TRUE(QFile::link(victim, logPath));
        }
        if (c.planted == Planted::openLog) {
            dir.write(QStringLiteral("Vorn/touch.log"), "2026-01-05T08:00:00Z old\n");
            // An older log whose permissions reach beyond its owner; the log must narrow them to
            // the owner's read and write.
            ASSERT_TRUE(QFile::setPermissions(logPath, QFile::Permissions(0x6644)));
        }
        const MessageCapture capture;
        {
            const TouchLog log(folder, time);
            log.append(QStringLiteral("one"));
            log.flush();
            if (c.planted == Planted::linkWhileOpen) {
                // Swapped in after the first line was flushed, so the log already had the real
                // file open.
                ASSERT_TRUE(QFile::remove(logPath));
                ASSERT_TRUE(QFile::link(victim, logPath));
                log.append(QStringLiteral("two"));
            }
        }
        const QStringList warnings = capture.warnings();
        EXPECT_EQ(dir.read(QStringLiteral("victim.txt")), victimText);
        if (c.planted == Planted::linkBefore || c.planted == Planted::linkWhileOpen) {
            EXPECT_TRUE(QFileInfo(logPath).isSymLink());
            // In both link cases exactly one warning is expected, and the link itself stays in
            // place.
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings.first(),
                      QStringLiteral("Couldn’t open “touch.log”: it is a symbolic link, which is not followed."));
            // A refused link leaves no log whose content or mode could be checked.
            continue;
        }
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        // endsWith, since in the older-log case the old line stays in front of the new one.
        EXPECT_TRUE(dir.read(QStringLiteral("Vorn/touch.log")).endsWith("2026-01-05T09:00:00Z one\n"));
        // Owner, group and others: Qt reports the owner's bits twice.
        EXPECT_EQ(QFileInfo(logPath).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
        if (c.planted == Planted::nothing) {
            EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
}

// A FIFO with no reader at the log's path. The test passes only if the log gives up with one
// warning rather than blocking.
TEST(TouchLog, AFifoInPlaceOfTheLogIsNotWaitedOn)
{
    TempDir dir;
    ManualTime time;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("touch.log"))).constData(), 0600), 0);
    const MessageCapture capture;
    {
        const TouchLog log(dir.path(), time);
        log.append(QStringLiteral("m"));
    }   // destroying the log waits for the line: a blocked writer would hang here
    const QStringList warnings = capture.warnings();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Couldn’t write “touch.log”"))) << warnings.first().toStdString();
}

} // namespace
