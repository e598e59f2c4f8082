// The user's shortcuts on this system: executables in a folder of the data
// folder, listed and run by tavlora-shortcuts, which the project service
// starts by its installed path.
#include "integrations/GitProjectService.h"
#include "integrations/ServiceProcess.h"
#include "integrations/ShortcutFolder.h"
#include "platform/linux/ChildProcess.h"
#include "support/ProcessEnded.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

const QString quoted = QStringLiteral("Say \"hi\" & it's done");

QString writeProgram(const QString &path, const QByteArray &text, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    file.close();
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// A data folder of the test's own, so the tool and the service both find
// the shortcuts there.
class DataFolder {
public:
    DataFolder() : m_previous(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~DataFolder()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString shortcuts() const { return m_dir.file(QStringLiteral("Vorn/Shortcuts")); }

private:
    TempDir m_dir;
    QByteArray m_previous;
    bool m_had;
};

int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST(ShortcutFolder, ExecutableRegularFilesAreTheShortcuts)
{
    TempDir dir;
    const ShortcutFolder folder(dir.file(QStringLiteral("Vorn/Shortcuts")));
    // The first listing makes the folder, the owner's alone.
    const Result<ShortcutFolder::Listing> empty = folder.list();
    ASSERT_TRUE(empty.ok()) << qPrintable(empty.error().message);
    EXPECT_TRUE(empty->names.isEmpty());
    EXPECT_EQ(modeOf(folder.path()), 0700);

    writeProgram(folder.path() + QStringLiteral("/backup"), "#!/bin/sh\n");
    writeProgram(folder.path() + u'/' + quoted, "#!/bin/sh\n");
    writeProgram(folder.path() + QStringLiteral("/Lights"), "#!/bin/sh\n");
    writeProgram(folder.path() + QStringLiteral("/notes.txt"), "not a program\n", false);
    writeProgram(folder.path() + QStringLiteral("/.hidden"), "#!/bin/sh\n");
    writeProgram(folder.path() + QStringLiteral("/two\nlines"), "#!/bin/sh\n");
    QDir().mkpath(folder.path() + QStringLiteral("/folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path() + QStringLiteral("/pipe")).constData(), 0700), 0);
    // A link to an executable elsewhere counts; a link to a device does not.
    QFile::link(writeProgram(dir.file(QStringLiteral("bin/deploy")), "#!/bin/sh\n"),
                folder.path() + QStringLiteral("/deploy"));
    QFile::link(QStringLiteral("/dev/null"), folder.path() + QStringLiteral("/null"));

    const Result<ShortcutFolder::Listing> listing = folder.list();
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing->names, (QStringList{"Lights", quoted, "backup", "deploy"}));
    EXPECT_TRUE(listing->refused.isEmpty());

    EXPECT_EQ(folder.program(quoted)->path(), folder.path() + u'/' + quoted);
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral(".hidden"), QStringLiteral("folder"),
                                QStringLiteral("pipe"), QStringLiteral("missing"), QStringLiteral("../bin/deploy"),
                                QStringLiteral("/bin/sh"), QStringLiteral("lights"), QString()}) {
        EXPECT_FALSE(folder.program(name).ok()) << qPrintable(name);
    }
}

namespace {

// One arrangement of a shortcut "Backup" in `folder` that someone else
// could have planted or changed (or not), and the reason it is refused.
struct TrustCase {
    const char *what;
    std::function<bool(const TempDir &dir, const QString &folder, const QString &file)> arrange;   // false: cannot be made here
    const char *reason;   // none: it runs
};

bool changeMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// To the "nobody" user: possible only for root.
bool giveAway(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

bool canBeAnotherUser()
{
    TempDir probe;
    return ::geteuid() != 65534 && giveAway(probe.write(QStringLiteral("probe"), "x"));
}

// A file elsewhere that "Backup" links to, arranged by `change`.
bool linkTo(const TempDir &dir, const QString &file, const std::function<bool(const QString &)> &change,
            const QString &where = QStringLiteral("bin"))
{
    const QString target = writeProgram(dir.file(where + QStringLiteral("/backup-target")), "#!/bin/sh\n");
    return QFile::remove(file) && QFile::link(target, file) && change(target);
}

// "Shortcuts" moved to `elsewhere` (whose folder is made), a link to it in
// its place.
bool moveShortcuts(const QString &folder, const QString &elsewhere)
{
    return QDir().mkpath(QFileInfo(elsewhere).path()) && QDir().rename(folder, elsewhere)
           && QFile::link(elsewhere, folder);
}

void checkTrustCases(const std::vector<TrustCase> &cases, const AccountDirectory &accounts = AccountDirectory::system())
{
    for (const TrustCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ShortcutFolder folder(dir.file(QStringLiteral("Vorn/Shortcuts")), accounts);
        ASSERT_TRUE(folder.list().ok());
        const QString file = writeProgram(folder.path() + QStringLiteral("/Backup"), "#!/bin/sh\n");
        writeProgram(folder.path() + QStringLiteral("/Other"), "#!/bin/sh\n");
        if (!c.arrange(dir, folder.path(), file)) {
            ADD_FAILURE() << "could not arrange the case";
            continue;
        }
        const Result<ShortcutFolder::Listing> listing = folder.list();
        ASSERT_TRUE(listing.ok()) << qPrintable(listing.error().message);
        const Result<TrustedFile> program = folder.program(QStringLiteral("Backup"));
        if (!c.reason) {
            EXPECT_TRUE(listing->names.contains(QStringLiteral("Backup")));
            EXPECT_TRUE(program.ok()) << qPrintable(program.error().message);
            continue;
        }
        EXPECT_FALSE(listing->names.contains(QStringLiteral("Backup")));
        const auto refusal = std::find_if(listing->refused.begin(), listing->refused.end(),
                                          [](const ShortcutFolder::Refusal &r) { return r.name == u"Backup"; });
        if (refusal == listing->refused.end() || program.ok()) {
            ADD_FAILURE() << "not refused";
            continue;
        }
        EXPECT_TRUE(refusal->reason.contains(QString::fromUtf8(c.reason))) << qPrintable(refusal->reason);
        EXPECT_TRUE(program.error().message.contains(QString::fromUtf8(c.reason)))
            << qPrintable(program.error().message);
    }
}

} // namespace

// A shortcut runs as the user: the file, and every folder from the root down
// to it, links followed, must be writable by no one else.
TEST(ShortcutFolder, RefusesShortcutsOthersCanChange)
{
    const char *const changeable = "can be changed by other users";
    const auto none = [](const TempDir &, const QString &, const QString &) { return true; };
    checkTrustCases({
        {"the user's own file", none, nullptr},
        {"world-writable file", [](const TempDir &, const QString &, const QString &file) { return changeMode(file, 0757); },
         changeable},
        {"world-writable Shortcuts folder",
         [](const TempDir &, const QString &folder, const QString &) { return changeMode(folder, 0777); }, changeable},
        {"folder above Shortcuts others can change",
         [](const TempDir &dir, const QString &, const QString &) { return changeMode(dir.path(), 0777); }, changeable},
        {"Shortcuts a link into a folder others can change",
         [](const TempDir &dir, const QString &folder, const QString &) {
             return moveShortcuts(folder, dir.file(QStringLiteral("shared/sc")))
                 && changeMode(dir.file(QStringLiteral("shared")), 0777);
         },
         changeable},
        {"link to a world-writable file",
         [](const TempDir &dir, const QString &, const QString &file) {
             return linkTo(dir, file, [](const QString &target) { return changeMode(target, 0757); });
         },
         changeable},
        {"link into a folder others can change",
         [](const TempDir &dir, const QString &, const QString &file) {
             return linkTo(dir, file, [](const QString &target) {
                 return changeMode(QFileInfo(target).path(), 0777);
             });
         },
         changeable},
        {"link to the user's own file elsewhere",
         [](const TempDir &dir, const QString &, const QString &file) {
             return linkTo(dir, file, [](const QString &) { return true; });
         },
         nullptr},
    });
}

// ... and owned by the user or root. Giving a file away takes root.
TEST(ShortcutFolder, RefusesShortcutsOfOtherUsers)
{
    if (!canBeAnotherUser())
        GTEST_SKIP() << "files can be given to another user only as root";
    const char *const foreign = "is owned by another user (uid 65534)";
    checkTrustCases({
        {"file of another user", [](const TempDir &, const QString &, const QString &file) { return giveAway(file); },
         foreign},
        {"Shortcuts folder of another user",
         [](const TempDir &, const QString &folder, const QString &) { return giveAway(folder); }, foreign},
        {"link to another user's file",
         [](const TempDir &dir, const QString &, const QString &file) { return linkTo(dir, file, giveAway); }, foreign},
        {"Shortcuts a link to another user's folder",
         [](const TempDir &dir, const QString &folder, const QString &) {
             const QString elsewhere = dir.file(QStringLiteral("foreign"));
             return QDir().rename(folder, elsewhere) && QFile::link(elsewhere, folder) && giveAway(elsewhere);
         },
         foreign},
        {"Shortcuts in a folder of another user",
         [](const TempDir &dir, const QString &folder, const QString &) {
             return moveShortcuts(folder, dir.file(QStringLiteral("foreign/sc"))) && giveAway(dir.file(QStringLiteral("foreign")));
         },
         foreign},
        // A shared sticky folder (as /tmp) on the way holds the user's own
        // entries safely, and nobody else's.
        {"the user's link in a shared sticky folder",
         [](const TempDir &dir, const QString &, const QString &file) {
             return linkTo(dir, file, [](const QString &) { return true; }, QStringLiteral("sticky"))
                 && changeMode(dir.file(QStringLiteral("sticky")), 01777);
         },
         nullptr},
        {"another user's link in a shared sticky folder",
         [](const TempDir &dir, const QString &, const QString &file) {
             const QString theirs = dir.file(QStringLiteral("sticky/theirs"));
             return linkTo(dir, file, [](const QString &) { return true; }, QStringLiteral("ours"))
                 && QDir().mkpath(dir.file(QStringLiteral("sticky"))) && QFile::rename(file, theirs)
                 && QFile::link(theirs, file) && giveAway(theirs) && changeMode(dir.file(QStringLiteral("sticky")), 01777);
         },
         foreign},
    });
}

namespace {

// The accounts as a directory service may tell them, for the test's own
// user and the group its files carry.
class FakeAccounts final : public AccountDirectory {
public:
    FakeAccounts(std::optional<User> owner, std::optional<Group> filesGroup, bool anotherHasIt = false)
        : m_owner(std::move(owner)), m_filesGroup(std::move(filesGroup)), m_anotherHasIt(anotherHasIt)
    {
    }

    std::optional<User> user(uid_t uid) const override { return uid == ::geteuid() ? m_owner : std::nullopt; }
    std::optional<Group> group(gid_t gid) const override
    {
        return gid == ::getegid() ? m_filesGroup : std::nullopt;
    }
    bool anotherHasPrimaryGroup(gid_t gid, uid_t uid) const override
    {
        return gid == ::getegid() && uid == ::geteuid() && m_anotherHasIt;
    }

private:
    std::optional<User> m_owner;
    std::optional<Group> m_filesGroup;
    bool m_anotherHasIt;
};

// The places a group may write: the file, the folders on the way, the
// file a link leads to.
std::vector<TrustCase> groupWritable(const char *reason)
{
    return {
        {"file writable by its group",
         [](const TempDir &, const QString &, const QString &file) { return changeMode(file, 0775); }, reason},
        {"folders on the way writable by their group",
         [](const TempDir &dir, const QString &folder, const QString &) {
             return changeMode(folder, 0775) && changeMode(QFileInfo(folder).path(), 0770)
                 && changeMode(dir.path(), 0775);
         },
         reason},
        {"link to a file writable by its group",
         [](const TempDir &dir, const QString &, const QString &file) {
             return linkTo(dir, file, [](const QString &target) { return changeMode(target, 0775); });
         },
         reason},
    };
}

} // namespace

// A group with the owner alone in it (a private group, with umask 002 a
// common set-up) may write the file and the folders on the way; any other
// group may not. Which it is, the accounts tell, and a directory service
// may not list every account: only a group that bears its owner's name, is
// the owner's own and has nobody else found in it counts.
TEST(ShortcutFolder, ThePrivateGroupOfItsOwnerMayWriteNoOtherGroup)
{
    using User = AccountDirectory::User;
    using Group = AccountDirectory::Group;
    const gid_t files = ::getegid();
    const QByteArray owner = "tavlora-tester";
    const struct {
        const char *what;
        FakeAccounts accounts;
        bool mayWrite;
    } situations[] = {
        {"the owner's group, nobody listed", {User{owner, files}, Group{owner, {}}}, true},
        {"the owner's group, the owner listed", {User{owner, files}, Group{owner, {owner}}}, true},
        {"the owner's group, another member listed", {User{owner, files}, Group{owner, {owner, "guest"}}}, false},
        {"a primary group of another name", {User{owner, files}, Group{"domain users", {}}}, false},
        {"another account has it as theirs", {User{owner, files}, Group{owner, {}}, true}, false},
        {"not the owner's primary group", {User{owner, files + 1}, Group{owner, {}}}, false},
        {"no such group", {User{owner, files}, std::nullopt}, false},
        {"no such owner", {std::nullopt, Group{owner, {}}}, false},
    };
    for (const auto &situation : situations) {
        SCOPED_TRACE(situation.what);
        checkTrustCases(groupWritable(situation.mayWrite ? nullptr : "can be changed by other users"),
                        situation.accounts);
    }
}

namespace {

// To the group "nogroup", which several system users have as theirs.
bool giveToSharedGroup(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), uid_t(-1), 65534) == 0;
}

// Whether root's group has root alone in it, as on a usual system.
bool rootsGroupIsItsOwn()
{
    const struct group *root = ::getgrgid(0);
    if (!root || root->gr_mem[0])
        return false;
    bool alone = true;
    ::setpwent();
    while (const struct passwd *user = ::getpwent())
        alone = alone && (user->pw_gid != 0 || user->pw_uid == 0);
    ::endpwent();
    return alone;
}

} // namespace

// The same, with the system's own accounts. Giving a file to another group
// takes root here.
TEST(ShortcutFolder, TheSystemsAccountsTellThePrivateGroupFromASharedOne)
{
    if (!canBeAnotherUser())
        GTEST_SKIP() << "files can be given to another group only as root";
    if (!rootsGroupIsItsOwn())
        GTEST_SKIP() << "root's group has other users in it here";
    const char *const changeable = "can be changed by other users";
    std::vector<TrustCase> cases = groupWritable(nullptr);   // root's own group
    cases.insert(cases.end(), {
        {"file writable by a group others share",
         [](const TempDir &, const QString &, const QString &file) {
             return giveToSharedGroup(file) && changeMode(file, 0775);
         },
         changeable},
        {"folder on the way writable by a group others share",
         [](const TempDir &dir, const QString &, const QString &) {
             return giveToSharedGroup(dir.path()) && changeMode(dir.path(), 0775);
         },
         changeable},
        {"link to a file writable by a group others share",
         [](const TempDir &dir, const QString &, const QString &file) {
             return linkTo(dir, file, [](const QString &target) {
                 return giveToSharedGroup(target) && changeMode(target, 0775);
             });
         },
         changeable},
    });
    checkTrustCases(cases);
}

// What runs is the file that was opened and checked, never another one its
// path leads to by the time it starts: a program runs from the file that
// was opened; a script, which its interpreter opens again by the path, is
// refused.
TEST(ShortcutFolder, WhatRunsIsTheFileThatWasChecked)
{
    const struct {
        const char *what;
        std::function<bool(const QString &path)> write;   // one that ends with status 0
        const char *refusal;   // none: the checked file runs
    } cases[] = {
        {"script", [](const QString &path) { return !writeProgram(path, "#!/bin/sh\nexit 0\n").isEmpty(); },
         "was replaced after it was checked"},
        {"program",
         [](const QString &path) {
             return QFile::copy(QStringLiteral("/bin/true"), path) && changeMode(path, 0700);
         },
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ShortcutFolder folder(dir.file(QStringLiteral("Vorn/Shortcuts")));
        ASSERT_TRUE(folder.list().ok());
        const QString path = folder.path() + QStringLiteral("/Backup");
        ASSERT_TRUE(c.write(path));
        const Result<TrustedFile> checked = folder.program(QStringLiteral("Backup"));
        ASSERT_TRUE(checked.ok()) << qPrintable(checked.error().message);

        // Between the check and the start, another file takes its place.
        const QString mark = dir.file(QStringLiteral("other-ran"));
        const QString other =
            writeProgram(dir.file(QStringLiteral("other")), "#!/bin/sh\ntouch '" + QFile::encodeName(mark) + "'\n");
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);

        ChildProcessRequest request;
        request.program = checked->resolvedPath();
        request.programFile = checked->descriptor();
        request.timeoutSeconds = 60;
        const Result<ChildProcessEnd> end = runChildProcess(request);
        EXPECT_FALSE(QFile::exists(mark));
        if (c.refusal) {
            ASSERT_FALSE(end.ok());
            EXPECT_TRUE(end.error().message.contains(QString::fromUtf8(c.refusal))) << qPrintable(end.error().message);
            continue;
        }
        ASSERT_TRUE(end.ok()) << qPrintable(end.error().message);
        ASSERT_TRUE(end->waitStatus.has_value());
        EXPECT_TRUE(WIFEXITED(*end->waitStatus));
        EXPECT_EQ(WEXITSTATUS(*end->waitStatus), 0);
    }
}

// What a user does: put scripts in the folder, refresh, run one. The tool
// runs the script itself, without a shell, in the folder; a failing or a
// hanging script is reported as a failure.
TEST(ShortcutsProgramTest, ListsAndRunsTheUsersScripts)
{
    const DataFolder data;
    // The service's two minutes would make the hanging case slow: the runner
    // here cuts every time-out to a few seconds.
    const ProcessRunner quick = [](const QString &program, const QStringList &arguments, double timeout) {
        return ServiceProcess::runInSession(program, arguments, std::min(timeout, 3.0));
    };
    TempDir support;
    GitProjectService service(support.path(), nullptr, &ServiceProcess::run,
                              ShortcutsProgram{QStringLiteral(TAVLORA_SHORTCUTS), ShortcutFolder::forUser(), quick});
    const auto load = [&] {
        bool done = false;
        service.loadShortcuts([&done] { done = true; });
        return waitUntil([&done] { return done; });
    };
    const auto run = [&](const QString &name) {
        std::optional<Result<void>> outcome;
        service.runShortcut(name, [&outcome](Result<void> r) { outcome = r; });
        EXPECT_TRUE(waitUntil([&outcome] { return outcome.has_value(); }));
        return outcome.value_or(Result<void>(Error{QStringLiteral("no answer")}));
    };

    ASSERT_TRUE(load());
    EXPECT_TRUE(service.shortcuts().isEmpty());
    EXPECT_TRUE(service.shortcutStatus().startsWith(QStringLiteral("Create a shortcut (an executable file) in ")))
        << qPrintable(service.shortcutStatus());
    EXPECT_TRUE(QFileInfo(data.shortcuts()).isDir());

    const QString ran = data.shortcuts() + QStringLiteral("/../ran");
    writeProgram(data.shortcuts() + u'/' + quoted,
                 "#!/bin/sh\nprintf '%s|%s|%s' \"$0\" \"$(pwd)\" \"$#\" > ../ran\n");
    writeProgram(data.shortcuts() + QStringLiteral("/fails"), "#!/bin/sh\nexit 3\n");
    writeProgram(data.shortcuts() + QStringLiteral("/hangs"), "#!/bin/sh\nsleep 60\n");
    writeProgram(data.shortcuts() + QStringLiteral("/readme.txt"), "Put scripts here\n", false);
    ASSERT_TRUE(load());
    EXPECT_EQ(service.shortcuts(), (QStringList{quoted, "fails", "hangs"}));
    EXPECT_EQ(service.shortcutStatus(), QStringLiteral("Ready"));

    EXPECT_TRUE(run(quoted).ok());
    EXPECT_EQ(service.shortcutStatus(), QStringLiteral("Finished ") + quoted);
    QFile record(ran);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The script sees the path that was checked as its own.
    const QStringList ranWith = QString::fromUtf8(record.readAll()).split(u'|');
    ASSERT_EQ(ranWith.size(), 3);
    EXPECT_EQ(ranWith[0], QFileInfo(data.shortcuts()).canonicalFilePath() + u'/' + quoted);
    EXPECT_EQ(ranWith[1], QFileInfo(data.shortcuts()).canonicalFilePath());
    EXPECT_EQ(ranWith[2], QStringLiteral("0"));

    for (const char *name : {"fails", "hangs"}) {
        const Result<void> failed = run(QString::fromLatin1(name));
        ASSERT_FALSE(failed.ok()) << name;
        EXPECT_EQ(failed.error().message, ServiceProcess::failureMessage());
        EXPECT_EQ(service.shortcutStatus(), QStringLiteral("Shortcut failed or exceeded two minutes"));
    }

    // The tool itself refuses anything but a listed name.
    for (const QString &name : {QStringLiteral("readme.txt"), QStringLiteral("../ran"), QStringLiteral("/bin/true")}) {
        const Result<QString> refused = ServiceProcess::runBlocking(
            QStringLiteral(TAVLORA_SHORTCUTS), {QStringLiteral("run"), name}, 10, ServiceProcess::Kind::usersProgram);
        EXPECT_FALSE(refused.ok()) << qPrintable(name);
    }
}

// A script finds what lies beside it by its own path ($0): the file it is,
// links followed, as a script kept elsewhere and linked into the folder
// expects.
TEST(ShortcutsProgramTest, AScriptFindsWhatLiesBesideItByItsPath)
{
    const DataFolder data;
    ASSERT_TRUE(ShortcutFolder(data.shortcuts()).list().ok());
    const TempDir dir;
    const QString script = writeProgram(dir.file(QStringLiteral("bin/backup")),
                                        "#!/bin/sh\n. \"$(dirname \"$0\")/lib.sh\"\nsay \"$0\"\n");
    writeProgram(dir.file(QStringLiteral("bin/lib.sh")), "say() { printf '%s' \"$1\"; }\n", false);
    ASSERT_TRUE(QFile::link(script, data.shortcuts() + QStringLiteral("/Backup")));
    ChildProcessRequest request;
    request.program = QStringLiteral(TAVLORA_SHORTCUTS);
    request.arguments = {QStringLiteral("run"), QStringLiteral("Backup")};
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.error = ChildProcessRequest::Stream::inherited;
    request.timeoutSeconds = 60;
    const Result<ChildProcessEnd> end = runChildProcess(request);
    ASSERT_TRUE(end.ok());
    EXPECT_TRUE(end->succeeded(request)) << qPrintable(end->statusText());
    EXPECT_EQ(QString::fromUtf8(end->captured), QFileInfo(script).canonicalFilePath());
}

// With a mask that leaves new folders open to the group (umask 002), the
// folders the program makes on the way to the shortcuts are the user's
// alone all the same.
TEST(ShortcutsProgramTest, FoldersMadeOnTheWayAreTheUsersAloneWhateverTheMask)
{
    const TempDir home;
    const QString data = home.file(QStringLiteral(".local/share"));
    ChildProcessRequest request;
    request.program = QStringLiteral(TAVLORA_SHORTCUTS);
    request.arguments = {QStringLiteral("list")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    request.environment = environment.toStringList();
    request.timeoutSeconds = 60;
    const mode_t before = ::umask(0002);
    const Result<ChildProcessEnd> end = runChildProcess(request);
    ::umask(before);
    ASSERT_TRUE(end.ok());
    EXPECT_TRUE(end->succeeded(request)) << qPrintable(end->statusText());
    for (const QString &folder : QStringList{home.file(QStringLiteral(".local")), data, data + QStringLiteral("/Vorn"),
                                             data + QStringLiteral("/Vorn/Shortcuts")})
        EXPECT_EQ(modeOf(folder), 0700) << qPrintable(folder);
}

// A shortcut is over when its own program exits, and its exit status
// decides; what it started keeps running (and keeps the output pipe) unless
// the shortcut itself outlives its time limit.
TEST(ShortcutsProgramTest, ARunEndsWithTheShortcutItself)
{
    const DataFolder data;
    double limit = GitProjectService::runTimeout;
    const ProcessRunner limited = [&limit](const QString &program, const QStringList &arguments, double timeout) {
        return ServiceProcess::runInSession(program, arguments, std::min(timeout, limit));
    };
    TempDir support;
    GitProjectService service(support.path(), nullptr, &ServiceProcess::run,
                              ShortcutsProgram{QStringLiteral(TAVLORA_SHORTCUTS), ShortcutFolder::forUser(), limited});
    const QByteArray startsSleeper = "sleep 1000 &\necho $! > ../started.pid\n";
    const struct {
        const char *name;
        QByteArray body;
        double limit;
        bool ok;
        bool startedStillRuns;
    } cases[] = {
        {"Starts a program", startsSleeper + "exit 0\n", GitProjectService::runTimeout, true, true},
        {"Prints 3 MB", "head -c 3000000 /dev/zero\n", GitProjectService::runTimeout, true, false},
        {"Fails", startsSleeper + "exit 1\n", GitProjectService::runTimeout, false, true},
        {"Hangs", startsSleeper + "sleep 1000\n", 1.0, false, false},
    };
    for (const auto &c : cases)
        writeProgram(data.shortcuts() + u'/' + QString::fromUtf8(c.name), "#!/bin/sh\n" + c.body);
    bool listed = false;
    service.loadShortcuts([&listed] { listed = true; });
    ASSERT_TRUE(waitUntil([&listed] { return listed; }));
    ASSERT_EQ(service.shortcuts().size(), 4);

    const QString pidFile = data.shortcuts() + QStringLiteral("/../started.pid");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        QFile::remove(pidFile);
        limit = c.limit;
        std::optional<Result<void>> outcome;
        service.runShortcut(name, [&outcome](Result<void> r) { outcome = r; });
        ASSERT_TRUE(waitUntil([&outcome] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->ok(), c.ok);
        EXPECT_EQ(service.shortcutStatus(), c.ok ? QStringLiteral("Finished ") + name
                                                 : QStringLiteral("Shortcut failed or exceeded two minutes"));
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 started = file.readAll().trimmed().toLongLong();
        ASSERT_GT(started, 0);
        if (c.startedStillRuns) {
            EXPECT_FALSE(tavlora::test::processEnded(started));
            ::kill(pid_t(started), SIGKILL);
        } else {
            EXPECT_TRUE(waitUntil([started] { return tavlora::test::processEnded(started); }));
        }
    }
}

// From a terminal the program applies the same limit itself, ends what the
// shortcut started with it, and says so.
TEST(ShortcutsProgramTest, TheProgramEndsAShortcutPastItsLimit)
{
    const DataFolder data;
    const QString pidFile = data.shortcuts() + QStringLiteral("/../started.pid");
    writeProgram(data.shortcuts() + QStringLiteral("/Hangs"),
                 "#!/bin/sh\nsleep 1000 &\necho $! > ../started.pid\nsleep 1000\n");
    // In a process group of its own, as a shell starts a job: the limit ends
    // that group.
    ChildProcessRequest request;
    request.program = QStringLiteral(TAVLORA_SHORTCUTS);
    request.arguments = {QStringLiteral("run"), QStringLiteral("--time-limit"), QStringLiteral("0.5"),
                      QStringLiteral("Hangs")};
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.output = ChildProcessRequest::Stream::null;
    request.error = ChildProcessRequest::Stream::captured;
    request.timeoutSeconds = 60;
    const Result<ChildProcessEnd> end = runChildProcess(request);
    ASSERT_TRUE(end.ok());
    ASSERT_TRUE(end->waitStatus.has_value());
    EXPECT_TRUE(WIFEXITED(*end->waitStatus));
    EXPECT_EQ(WEXITSTATUS(*end->waitStatus), 124);
    EXPECT_TRUE(end->captured.contains("ran longer than 0.5 seconds")) << end->captured.constData();
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 started = file.readAll().trimmed().toLongLong();
    ASSERT_GT(started, 0);
    EXPECT_TRUE(waitUntil([started] { return tavlora::test::processEnded(started); }));
    ::kill(pid_t(started), SIGKILL);
}

namespace {

// Another user ("nobody"), in a child process, who exchanges two entries of
// a folder again and again until the end. Only root can be another user.
class ForeignSwapper {
public:
    ForeignSwapper(const QString &folder, const char *one, const char *other)
    {
        int ready[2];
        const int opened = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0 || ::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(1);
            for (bool told = false;; told = true) {
                if (::renameat2(opened, one, opened, other, RENAME_EXCHANGE) != 0)
                    ::_exit(2);
                if (!told)
                    (void)::write(ready[1], "s", 1);
            }
        }
        ::close(opened);
        ::close(ready[1]);
        m_ready = ready[0];
    }
    ~ForeignSwapper()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_ready >= 0)
            ::close(m_ready);
    }
    ForeignSwapper(const ForeignSwapper &) = delete;
    ForeignSwapper &operator=(const ForeignSwapper &) = delete;

    // Waits for the first exchange.
    bool swapping() const
    {
        pollfd ready{m_ready, POLLIN, 0};
        char byte = 0;
        return m_pid > 0 && ::poll(&ready, 1, 30'000) == 1 && ::read(m_ready, &byte, 1) == 1;
    }

private:
    pid_t m_pid = -1;
    int m_ready = -1;
};

// A folder of another user's, holding their "Backup" script, which leaves
// a mark when it runs.
QString theirFolder(const QString &folder, const QString &mark)
{
    const QString script = writeProgram(folder + QStringLiteral("/Backup"),
                                        "#!/bin/sh\necho ran >> '" + QFile::encodeName(mark) + "'\n");
    return giveAway(script) && giveAway(folder) ? folder : QString();
}

// A step of a shortcut's way that another user can swap, in the folder of
// `dir` named `swappedIn`, where they exchange "one" and "other".
struct SwappableWay {
    const char *name;
    const char *swappedIn;
    // Lays out the shortcut (ours/Backup, our script) and what they swap,
    // given their folder; false when it cannot be made.
    std::function<bool(const TempDir &dir, const QString &shortcuts, const QString &theirs)> arrange;
};

void PrintTo(const SwappableWay &way, std::ostream *out)
{
    *out << way.name;
}

const SwappableWay swappableWays[] = {
    // Their link to the script in a shared sticky folder.
    {"TheirLinkToTheScriptInAStickyFolder", "sticky",
     [](const TempDir &dir, const QString &shortcuts, const QString &theirs) {
         const QString sticky = dir.file(QStringLiteral("sticky"));
         return QDir().mkpath(sticky) && changeMode(sticky, 01777)
             && QFile::link(dir.file(QStringLiteral("ours/Backup")), sticky + QStringLiteral("/one"))
             && QFile::link(theirs + QStringLiteral("/Backup"), sticky + QStringLiteral("/other"))
             && giveAway(sticky + QStringLiteral("/one")) && giveAway(sticky + QStringLiteral("/other"))
             && QFile::link(sticky + QStringLiteral("/one"), shortcuts + QStringLiteral("/Backup"));
     }},
    // Their link to a folder on the way in a shared sticky folder.
    {"TheirLinkToAFolderOnTheWayInAStickyFolder", "sticky",
     [](const TempDir &dir, const QString &shortcuts, const QString &theirs) {
         const QString sticky = dir.file(QStringLiteral("sticky"));
         return QDir().mkpath(sticky) && changeMode(sticky, 01777)
             && QFile::link(dir.file(QStringLiteral("ours")), sticky + QStringLiteral("/one"))
             && QFile::link(theirs, sticky + QStringLiteral("/other"))
             && giveAway(sticky + QStringLiteral("/one")) && giveAway(sticky + QStringLiteral("/other"))
             && QDir(shortcuts).removeRecursively()
             && QFile::link(sticky + QStringLiteral("/one"), shortcuts);
     }},
    // Our folder in a folder of theirs.
    {"OurFolderInAFolderOfTheirs", "shared",
     [](const TempDir &dir, const QString &shortcuts, const QString &theirs) {
         const QString shared = dir.file(QStringLiteral("shared"));
         return QDir().mkpath(shared) && QDir().rename(dir.file(QStringLiteral("ours")), shared + QStringLiteral("/one"))
             && QDir().rename(theirs, shared + QStringLiteral("/other")) && QDir(shortcuts).removeRecursively()
             && QFile::link(shared + QStringLiteral("/one"), shortcuts) && giveAway(shared)
             && changeMode(shared, 0777);
     }},
};

// One way per test, so that each runs its many shortcuts well within a
// test's time on a loaded machine.
class AWayAnotherUserCanSwap : public ::testing::TestWithParam<SwappableWay> {};

} // namespace

// Swapped while the shortcut runs again and again, their script never runs:
// the shortcut is refused.
TEST_P(AWayAnotherUserCanSwap, NeverRunsTheirScript)
{
    if (!canBeAnotherUser())
        GTEST_SKIP() << "only root can act as another user";
    constexpr int runs = 70;
    const SwappableWay &way = GetParam();
    const DataFolder data;
    ASSERT_TRUE(ShortcutFolder(data.shortcuts()).list().ok());
    const TempDir dir;
    writeProgram(dir.file(QStringLiteral("ours/Backup")), "#!/bin/sh\nexit 0\n");
    const QString mark = dir.file(QStringLiteral("their-script-ran"));
    const QString theirs = theirFolder(dir.file(QStringLiteral("theirs")), mark);
    ASSERT_FALSE(theirs.isEmpty());
    ASSERT_TRUE(way.arrange(dir, data.shortcuts(), theirs));

    const ForeignSwapper swapper(dir.file(QString::fromUtf8(way.swappedIn)), "one", "other");
    ASSERT_TRUE(swapper.swapping());
    ChildProcessRequest request;
    request.program = QStringLiteral(TAVLORA_SHORTCUTS);
    request.arguments = {QStringLiteral("run"), QStringLiteral("Backup")};
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.output = ChildProcessRequest::Stream::null;
    request.error = ChildProcessRequest::Stream::captured;
    request.timeoutSeconds = 60;
    int refused = 0;
    for (int run = 0; run < runs && !QFile::exists(mark); ++run) {
        const Result<ChildProcessEnd> end = runChildProcess(request);
        ASSERT_TRUE(end.ok());
        refused += end->captured.contains("“Backup” may not run") ? 1 : 0;
    }
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(refused, runs);
}

INSTANTIATE_TEST_SUITE_P(ShortcutsProgramTest, AWayAnotherUserCanSwap, ::testing::ValuesIn(swappableWays),
                         [](const auto &info) { return std::string(info.param.name); });

// A refused shortcut is left out of the listing, and the program says why on
// standard error, which the dashboard passes on to its own.
TEST(ShortcutsProgramTest, TheListingNamesRefusedShortcutsOnStandardError)
{
    const DataFolder data;
    writeProgram(data.shortcuts() + QStringLiteral("/Backup"), "#!/bin/sh\n");
    const QString shared = writeProgram(data.shortcuts() + QStringLiteral("/Shared"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0757), 0);
    ChildProcessRequest request;
    request.program = QStringLiteral(TAVLORA_SHORTCUTS);
    request.arguments = {QStringLiteral("list")};
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.timeoutSeconds = 60;
    const Result<ChildProcessEnd> listed = runChildProcess(request);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->captured, "Backup\n");
    request.output = ChildProcessRequest::Stream::null;
    request.error = ChildProcessRequest::Stream::captured;
    const Result<ChildProcessEnd> said = runChildProcess(request);
    ASSERT_TRUE(said.ok());
    EXPECT_EQ(QString::fromUtf8(said->captured),
              QStringLiteral("tavlora-shortcuts: “Shared” may not run: %1 can be changed by other users (mode 0757)\n")
                  .arg(QFileInfo(shared).canonicalFilePath()));
}
