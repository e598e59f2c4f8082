#include "platform/PrivateFiles.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tavlora;

TEST(PrivateFiles, CreatesAnOwnerOnlyFolderAndOwnerOnlyFiles)
{
    const test::TempDir dir;
    const QString folder = dir.file("share/Vorn");
    ASSERT_TRUE(ensurePrivateFolder(folder).ok());
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A folder named with a trailing slash is private all the same.
    ASSERT_TRUE(ensurePrivateFolder(dir.file("other/Vorn/")).ok());
    EXPECT_EQ(QFileInfo(dir.file("other/Vorn")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString file = folder + "/note.json";
    ASSERT_TRUE(writePrivateFile(file, "{}").ok());
    EXPECT_EQ(dir.read("share/Vorn/note.json"), "{}");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

    // A file another program left open to others becomes private when we
    // replace it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(writePrivateFile(file, "[]").ok());
    EXPECT_EQ(dir.read("share/Vorn/note.json"), "[]");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

// Every folder made on the way is the owner's alone too, whatever the mask
// (a umask of 002 would leave them open to the group); one that exists
// keeps its mode.
TEST(PrivateFiles, FoldersMadeOnTheWayAreTheOwnersAloneWhateverTheMask)
{
    const test::TempDir dir;
    QDir().mkpath(dir.file("home"));
    QFile::setPermissions(dir.file("home"), QFile::Permissions(0x7755));
    const mode_t before = ::umask(0002);
    const Result<void> made = ensurePrivateFolder(dir.file("home/.local/share/Vorn/Shortcuts"));
    ::umask(before);
    ASSERT_TRUE(made.ok()) << qPrintable(made.error().message);
    for (const char *folder : {"home/.local", "home/.local/share", "home/.local/share/Vorn",
                             "home/.local/share/Vorn/Shortcuts"}) {
        EXPECT_EQ(QFileInfo(dir.file(folder)).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            << folder;
    }
    EXPECT_EQ(QFileInfo(dir.file("home")).permissions() & 0x0077, QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                                     | QFile::ExeOther);
}

TEST(PrivateFiles, LeavesAnExistingFolderAloneAndReportsFailures)
{
    const test::TempDir dir;
    QDir().mkpath(dir.file("open"));
    QFile::setPermissions(dir.file("open"), QFile::Permissions(0x7755));
    ASSERT_TRUE(ensurePrivateFolder(dir.file("open")).ok());
    EXPECT_TRUE(QFileInfo(dir.file("open")).permissions() & QFile::ReadOther);

    dir.write("plain", "x");
    const Result<void> notAFolder = ensurePrivateFolder(dir.file("plain"));
    ASSERT_FALSE(notAFolder.ok());
    EXPECT_EQ(notAFolder.error().kind, Error::Kind::fileSystem);

    const Result<void> noFolder = writePrivateFile(dir.file("missing/file.json"), "{}");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_FALSE(noFolder.error().message.isEmpty());
}

// The support folder is the application's own: made private when created,
// and an existing one open to others made private too; a link in its place
// is the user's arrangement and is left alone.
TEST(PrivateFiles, TheOwnFolderIsPrivateWhetherNewOrLeftOpen)
{
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions open = QFile::Permissions(0x7755);
    enum class Before { missing, openFolder, privateFolder, linkToOpenFolder };
    const struct {
        const char *name;
        Before before;
        QFile::Permissions after;
    } cases[] = {
        {"fresh", Before::missing, ownerOnly},
        {"existing 0755", Before::openFolder, ownerOnly},
        {"existing 0700", Before::privateFolder, ownerOnly},
        {"link to an open folder", Before::linkToOpenFolder, open},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const QString folder = dir.file("share/Vorn");
        const QString elsewhere = dir.file("elsewhere");
        QDir().mkpath(dir.file("share"));
        if (c.before == Before::openFolder || c.before == Before::privateFolder) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, c.before == Before::openFolder ? open : ownerOnly);
        }
        if (c.before == Before::linkToOpenFolder) {
            QDir().mkpath(elsewhere);
            QFile::setPermissions(elsewhere, open);
            ASSERT_TRUE(QFile::link(elsewhere, folder));
        }
        ASSERT_TRUE(ensureOwnPrivateFolder(folder).ok());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // Owner, group and others: Qt reports the owner's bits twice.
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077, c.after & 0x7077);
    }
    const test::TempDir dir;
    dir.write("plain", "x");
    EXPECT_FALSE(ensureOwnPrivateFolder(dir.file("plain")).ok());
}

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The process ends halfway through the bytes, as a kill ends it.
class DyingMidWrite final : public FileSystemCalls {
public:
    ssize_t write(int fd, const void *data, size_t size) override
    {
        FileSystemCalls::write(fd, data, size / 2);
        ::_exit(0);
    }
};

// Runs a write to `path` in a child process that dies in the middle of it.
bool killedWhileWriting(const QString &path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        DyingMidWrite calls;
        (void)writePrivateFile(path, QByteArray(100000, 'n'), calls);   // never returns
        ::_exit(1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// A write removes the temporary files that killed writes of the same file
// left, and nothing that only looks like one: another file's, names of
// another form, links, folders, and the file of a write still running.
TEST(PrivateFiles, AWriteRemovesWhatKilledWritesOfItsFileLeftAndNothingElse)
{
    const test::TempDir dir;
    QDir().mkpath(dir.file("dotfiles"));
    const QString file = dir.write("dotfiles/preferences.json", "old");
    const QString link = dir.file("preferences.json");
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(killedWhileWriting(file));
    ASSERT_EQ(entries(dir.file("dotfiles")).size(), 2);
    // The next write, killed too, has removed the first one's file first.
    ASSERT_TRUE(killedWhileWriting(link));
    ASSERT_EQ(entries(dir.file("dotfiles")).size(), 2);
    EXPECT_EQ(dir.read("dotfiles/preferences.json"), "old");

    const QStringList lookAlikes{
        ".preferences.json.abc1234.tmp",    ".preferences.json.abcd-fgh.tmp",  ".preferences.json.abcdefgh.tmp~",
        ".preferences.json.abcdefgh.TMP",   "preferences.json.abcdefgh.tmp",   ".focus.json.abcdefgh.tmp",
        "..preferences.json.abcdefgh.tmp",  ".preferences.json.abcdefghi.tmp",
    };
    for (const QString &name : lookAlikes)
        dir.write("dotfiles/" + name, "keep");
    QDir().mkpath(dir.file("dotfiles/.preferences.json.folder00.tmp"));
    ASSERT_TRUE(QFile::link(file, dir.file("dotfiles/.preferences.json.linklink.tmp")));
    // A write in another process that is still running holds its file.
    const QString held = dir.write("dotfiles/.preferences.json.Running1.tmp", "partial");
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(writePrivateFile(link, "new").ok());
    ::close(holder);
    EXPECT_EQ(dir.read("dotfiles/preferences.json"), "new");
    QStringList expected = lookAlikes
        + QStringList{".preferences.json.folder00.tmp", ".preferences.json.linklink.tmp",
                      ".preferences.json.Running1.tmp", "preferences.json"};
    expected.sort();
    QStringList left = entries(dir.file("dotfiles"));
    left.sort();
    EXPECT_EQ(left, expected);

    // Once nothing holds it, the next write removes it.
    ASSERT_TRUE(writePrivateFile(file, "newer").ok());
    EXPECT_FALSE(QFileInfo::exists(held));
}

// Whichever step a full disk breaks, the write says so with the system's
// words, the old file keeps every byte and no temporary file is left; the
// next write once the disk has room lands whole.
TEST(PrivateFiles, AFailedStepLeavesTheOldFileWholeAndTheNextWriteLands)
{
    using Step = test::FaultyFileSystem::Step;
    const struct {
        Step step;
        const char *error;
    } cases[] = {
        {Step::open, "No space left on device"},
        {Step::write, "No space left on device"},
        {Step::silentWrite, "Input/output error"},
        {Step::sync, "No space left on device"},
        {Step::close, "No space left on device"},
        {Step::rename, "No space left on device"},
    };
    const QByteArray old(5000, 'o');
    const QByteArray wanted = QByteArray(7000, 'n') + "end";
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.step));
        const test::TempDir dir;
        const QString file = dir.write("preferences.json", old);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        test::FaultyFileSystem calls;
        calls.failing = c.step;

        const Result<void> failed = writePrivateFile(file, wanted, calls);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().kind, Error::Kind::fileSystem);
        EXPECT_EQ(failed.error().localizedDescription(), QString::fromUtf8(c.error));
        EXPECT_EQ(dir.read("preferences.json"), old);
        EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        EXPECT_EQ(entries(dir.path()), QStringList{"preferences.json"});

        calls.failing = Step::none;
        ASSERT_TRUE(writePrivateFile(file, wanted, calls).ok());
        EXPECT_EQ(dir.read("preferences.json"), wanted);
        EXPECT_EQ(entries(dir.path()), QStringList{"preferences.json"});
    }
}

// Once the new file has replaced the old one, a folder that cannot be
// synced is still a failure to report: the file may not survive a power cut.
TEST(PrivateFiles, AnUnsyncedFolderIsReportedAfterTheFileIsWhole)
{
    const test::TempDir dir;
    const QString file = dir.write("focus.json", "old");
    test::FaultyFileSystem calls;
    calls.failing = test::FaultyFileSystem::Step::folderSync;
    const Result<void> written = writePrivateFile(file, "new", calls);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().localizedDescription(), "No space left on device");
    EXPECT_EQ(dir.read("focus.json"), "new");
    EXPECT_EQ(entries(dir.path()), QStringList{"focus.json"});
}

// The mode asked for is the file's, whatever the process's mask: a file of
// another program keeps its own.
TEST(PrivateFiles, TheModeAskedForHoldsWhateverTheMask)
{
    const test::TempDir dir;
    const mode_t before = ::umask(0077);
    const Result<void> written = writeFileAtomically(dir.file("tasks.ics"), "BEGIN:VCALENDAR",
                                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                         | QFile::ReadOther);
    ::umask(before);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(QFileInfo(dir.file("tasks.ics")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// A link to a regular file is written through: the file it names gets the
// bytes in its own folder and the link stays a link. A link to anything
// else is refused and nothing is made or changed.
TEST(PrivateFiles, ALinkIsWrittenThroughOnlyToARegularFile)
{
    const test::TempDir dir;
    QDir().mkpath(dir.file("dotfiles"));
    dir.write("dotfiles/preferences.json", "old");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("fifo")).constData(), 0600), 0);
    QFile::link(dir.file("loop-b"), dir.file("loop-a"));
    QFile::link(dir.file("loop-a"), dir.file("loop-b"));

    const struct {
        const char *name;
        QString target;
        bool written;
    } cases[] = {
        {"to-regular", dir.file("dotfiles/preferences.json"), true},
        {"to-fifo", dir.file("fifo"), false},
        {"to-zero", QStringLiteral("/dev/zero"), false},
        {"dangling", dir.file("missing/preferences.json"), false},
        {"loop", dir.file("loop-a"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = dir.file(QString::fromUtf8(c.name));
        ASSERT_TRUE(QFile::link(c.target, link));
        const Result<void> written = writePrivateFile(link, "new");
        EXPECT_EQ(written.ok(), c.written);
        if (!c.written) {
            EXPECT_FALSE(written.error().localizedDescription().isEmpty());
        }
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(c.target).absoluteFilePath());
    }
    EXPECT_EQ(dir.read("dotfiles/preferences.json"), "new");
    EXPECT_EQ(entries(dir.file("dotfiles")), QStringList{"preferences.json"});
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing")));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir.file("fifo")).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
