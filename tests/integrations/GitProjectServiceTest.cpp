/*
 * Tests `GitProjectService`: its pure parsers for status output, build logs, git arguments and
 * filter-driver keys; the state it builds for real repositories made with /usr/bin/git; how it
 * reads build logs; its settings file and choosing panels; how it orders refreshes; and how it
 * lists and runs shortcuts. Real-repository tests write a settings file into a support folder,
 * build a service, refresh it and compare `state()`. Fake-runner tests instead answer each git run
 * by hand through `FakeProcessRunner`, to check which run starts after which and that a busy
 * service starts nothing new. Several tests set up repository configuration that would run a
 * marker script, then check that the service's runs never create the marker while a plain `git
 * status` does.
 */
#include "integrations/GitProjectService.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "FakeFolderChooser.h"
#include "FakeProcessRunner.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string_view>

#include <sys/stat.h>

using namespace tavlora;
using tavlora::test::FakeFolderChooser;
using tavlora::test::FakeProcessRunner;
using tavlora::test::TempDir;

namespace {

// The error `state()` reports for a folder that is not a repository, a missing path, or any failed
// run.
const QString unavailable = QStringLiteral("Project unavailable or not a Git repository");

// Runs the real git for a test's own repositories, away from the machine's
// and the user's configuration.
QString git(const QString &repository, const QStringList &arguments, const QByteArray &input = {})
{
    // A fixed, minimal environment: HOME set to the repository and GIT_CONFIG_NOSYSTEM keep the
    // machine's and the user's git settings out, and the fixed identity lets commits succeed. A
    // failed run is recorded through EXPECT, and the function still returns its output.
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), repository);
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Test"));
    environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("test@example.invalid"));
    environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Test"));
    environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("test@example.invalid"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), repository} + arguments);
    // Feeds `input` (used for `hash-object --stdin`); closing the write channel gives git its end
    // of input, without which the run would wait until the 20-second limit.
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(20'000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(arguments.join(u' ')) << process.readAllStandardError().constData();
    // Trimmed, so hashes and names compare without their trailing newline.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A repository on branch "main" with one commit of two files.
QString makeRepository(const TempDir &dir, const QString &name)
{
    // `write` returns the file's path; the repository is the folder holding it.
    const QString path = dir.write(name + QStringLiteral("/a.txt"), "alpha\n");
    dir.write(name + QStringLiteral("/b.txt"), "beta\n");
    const QString repository = QFileInfo(path).absolutePath();
    git(repository, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(repository, {QStringLiteral("add"), QStringLiteral(".")});
    git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("First commit")});
    return repository;
}

// Runs `git status` in `repository` as a user would, without the service's
// options: a trap that this sets off is armed.
void plainStatus(const QString &repository)
{
    QProcess plain;
    // An empty environment and none of the service's options, so git reads the repository's
    // configuration as a user's run would.
    plain.setProcessEnvironment(QProcessEnvironment());
    plain.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("-C"), repository, QStringLiteral("status"),
                                                 QStringLiteral("--porcelain=v1"), QStringLiteral("-z")});
    plain.closeWriteChannel();
    plain.waitForFinished(20'000);
}

void writeSettings(const TempDir &dir, const QJsonObject &object)
{
    // `settingsFile` is relative to the support folder given to the service.
    dir.write(GitProjectService::settingsFile, QJsonDocument(object).toJson());
}

bool refreshNow(GitProjectService &service)
{
    bool done = false;
    service.refresh([&done] { done = true; });
    // False when the refresh callback has not run within 60 seconds of real git work.
    return tavlora::test::waitUntil([&done] { return done; }, 60'000);
}

} // namespace

// MARK: Pure rules

TEST(GitProjectChangeCount, CountsEntriesAndSkipsOldPaths)
{
    using namespace std::literals;
    const struct {
        std::string_view output;
        int changes;
    } cases[] = {
        {""sv, 0},
        {" M a.txt"sv, 1},
        {"R  new.txt\0old.txt\0 M a.txt\0?? c.txt"sv, 3},
        {"R  new.txt\0old.txt\0 M a.txt\0?? c.txt\0"sv, 3},
        {"C  copy.txt\0orig.txt\0"sv, 1},
        {" R x\0y\0"sv, 1},           // the letter in the second column counts too
        {"?? Rname.txt\0?? c.txt\0"sv, 2},   // an "R" in the path is no status letter
        {"\0\0 M a.txt\0\0"sv, 1},
    };
    for (const auto &c : cases) {
        // The explicit size keeps the embedded NULs, which a plain C string would cut at the first
        // one.
        const QString output = QString::fromLatin1(c.output.data(), qsizetype(c.output.size()));
        EXPECT_EQ(GitProjectService::changeCount(output), c.changes) << qPrintable(output);
    }
}

TEST(GitProjectBuildStatus, VerdictOfTheLastDecidingLine)
{
    // The last line that decides wins: an "error:" line or a failure phrase means Failed, a
    // success phrase means Succeeded. Trailing blank lines decide nothing, and no deciding line at
    // all gives "No result found in log".
    const struct {
        const char *log;
        const char *verdict;
    } cases[] = {
        {"", "No result found in log"},
        {"compiling\nlinking\n", "No result found in log"},
        {"** BUILD FAILED **\n", "Failed"},
        {"Build failure in target\n", "Failed"},
        {"main.c:3: error: expected ';'\n", "Failed"},
        {"** BUILD SUCCEEDED **\n", "Succeeded"},
        {"Build complete! (3.2s)\n", "Succeeded"},
        {"[INFO] BUILD SUCCESS\n", "Succeeded"},
        {"a.c: error: bad\n** BUILD SUCCEEDED **\n", "Succeeded"},
        {"error: build succeeded after all\n", "Failed"},
        {"BUILD SUCCEEDED\nerror: late\n\n\n", "Failed"},
        {"Build complete!\nnothing more\n", "Succeeded"},
        // A CRLF log splits into lines like any other: the last deciding
        // line decides, and no carriage return stays on a line.
        {"a.c: error: bad\r\n** BUILD SUCCEEDED **\r\n", "Succeeded"},
        {"** BUILD SUCCEEDED **\r\n\r\n", "Succeeded"},
        {"BUILD SUCCEEDED\r\nerror: late\r\n", "Failed"},
        {"compiling\r\nlinking\r\n", "No result found in log"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitProjectService::buildStatus(QString::fromUtf8(c.log)), QString::fromUtf8(c.verdict)) << c.log;
}

TEST(GitProjectArguments, EveryRunStartsWithTheSameOptions)
{
    // The five fixed options come first, with the project path after "-C" at index 4, and the git
    // command comes last. Passing "lfs" as a filter driver adds the empty clean and process
    // commands and `filter.lfs.required=false`.
    const QStringList arguments = GitProjectService::gitArguments(
        QStringLiteral("/p"), {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
        {QStringLiteral("lfs")});
    EXPECT_EQ(arguments.mid(0, 5), (QStringList{"--no-optional-locks", "-c", "core.fsmonitor=false", "-C", "/p"}));
    EXPECT_EQ(arguments.mid(arguments.size() - 3), (QStringList{"rev-parse", "--abbrev-ref", "HEAD"}));
    for (const char *option : {"--no-pager", "core.pager=cat", "core.hooksPath=/dev/null", "log.showSignature=false",
                               "protocol.allow=never", "protocol.file.allow=never", "protocol.ssh.allow=never",
                               "filter.lfs.clean=", "filter.lfs.process=", "filter.lfs.required=false"})
        EXPECT_TRUE(arguments.contains(QString::fromLatin1(option))) << option;
}

TEST(GitProjectArguments, FilterDriverNamesFromConfigKeys)
{
    using namespace std::literals;
    // Keys arrive NUL-separated. The driver name runs from after "filter." to the last dot, so "a
    // b.c" keeps its inner dot. Both "lfs" keys give one name, and "filter.x" has no driver part
    // and is dropped.
    const std::string_view output = "filter.lfs.clean\0filter.lfs.smudge\0filter.a b.c.process\0filter.x\0"sv;
    EXPECT_EQ(GitProjectService::filterDriverNames(QString::fromLatin1(output.data(), qsizetype(output.size()))), (QStringList{"lfs", "a b.c"}));
    EXPECT_TRUE(GitProjectService::filterDriverNames(QString()).isEmpty());
}

// MARK: Git states on real repositories

class GitProjectRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test of this fixture runs the real git at `gitProgram`, so they are skipped where
        // it is not executable.
        if (!QFileInfo(GitProjectService::gitProgram).isExecutable())
            GTEST_SKIP() << "no /usr/bin/git";
    }

    // Writes the settings on each call, so a second call in one test re-reads the same folder. The
    // state is checked both before and after one refresh.
    QJsonObject stateOf(const QString &project, const std::optional<QString> &log = std::nullopt)
    {
        QJsonObject settings{{QStringLiteral("project"), project}};
        if (log)
            settings.insert(QStringLiteral("buildLog"), *log);
        writeSettings(support, settings);
        GitProjectService service(support.path(), nullptr);
        // Until the first refresh: the chosen project, by its name.
        EXPECT_EQ(service.state(), (QJsonObject{{"configured", true}, {"name", QFileInfo(project).fileName()}}));
        EXPECT_TRUE(refreshNow(service));
        return service.state();
    }

    TempDir support;
    TempDir repositories;
};

TEST_F(GitProjectRepositoryTest, CleanRepository)
{
    // The state's "commit" is the short hash followed by the subject.
    const QString repository = makeRepository(repositories, QStringLiteral("clean"));
    const QString hash = git(repository, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    EXPECT_EQ(stateOf(repository), (QJsonObject{{"configured", true},
                                                {"name", "clean"},
                                                {"branch", "main"},
                                                {"commit", QString(hash + QStringLiteral(" First commit"))},
                                                {"changes", 0},
                                                {"build", "No build log selected"}}));
}

TEST_F(GitProjectRepositoryTest, ChangedAndRenamedPaths)
{
    const QString repository = makeRepository(repositories, QStringLiteral("changed"));
    repositories.write(QStringLiteral("changed/a.txt"), "alpha changed\n");
    repositories.write(QStringLiteral("changed/new.txt"), "untracked\n");
    // The modified a.txt and the untracked new.txt make 2.
    EXPECT_EQ(stateOf(repository)[QStringLiteral("changes")], 2);

    // `git mv` stages a rename; it is one entry, so the count goes from 2 to 3.
    git(repository, {QStringLiteral("mv"), QStringLiteral("b.txt"), QStringLiteral("renamed.txt")});
    // The rename is one change: its old path is no entry of its own.
    EXPECT_EQ(stateOf(repository)[QStringLiteral("changes")], 3);
}

TEST_F(GitProjectRepositoryTest, DetachedHead)
{
    const QString repository = makeRepository(repositories, QStringLiteral("detached"));
    // With a detached HEAD, `rev-parse --abbrev-ref HEAD` prints "HEAD", which becomes the branch.
    git(repository, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    const QJsonObject state = stateOf(repository);
    EXPECT_EQ(state[QStringLiteral("branch")], "HEAD");
    EXPECT_TRUE(state[QStringLiteral("commit")].toString().endsWith(QStringLiteral(" First commit")));
}

TEST_F(GitProjectRepositoryTest, NotARepositoryReportsTheError)
{
    // The folder's name contains a space and passes through into "name" unchanged.
    const QString folder = QFileInfo(repositories.write(QStringLiteral("plain folder/readme"), "x")).absolutePath();
    EXPECT_EQ(stateOf(folder), (QJsonObject{{"configured", true}, {"name", "plain folder"}, {"error", unavailable}}));
    EXPECT_EQ(stateOf(repositories.file(QStringLiteral("missing"))),
              (QJsonObject{{"configured", true}, {"name", "missing"}, {"error", unavailable}}));
}

// A repository whose own configuration names a program for everything the
// three queries could start: the program must never run, and the answers
// must still be right.
TEST_F(GitProjectRepositoryTest, RepositoryConfigurationStartsNoProgram)
{
    const QString repository = makeRepository(repositories, QStringLiteral("armed"));
    const QString marker = repositories.file(QStringLiteral("marker-ran"));
    // The script appends its name and arguments to the marker and copies stdin to stdout, so a
    // filter or textconv that used it would still return the content.
    const QString script = repositories.write(QStringLiteral("marker.sh"),
                                              "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\ncat\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repositories.write(QStringLiteral("armed/.gitattributes"), "* filter=armed diff=armed\n");
    git(repository, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Attributes")});

    // A signed commit on top, so a signature check would start gpg.program.
    const QString tree = git(repository, {QStringLiteral("write-tree")});
    const QString head = git(repository, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    // A commit built by hand with a gpgsig header. `hash-object -w` stores it and `update-ref`
    // moves HEAD to it, so the log query meets a signed commit.
    const QByteArray signedCommit = "tree " + tree.toUtf8() + "\nparent " + head.toUtf8()
        + "\nauthor Test <t@e.invalid> 1700000000 +0000\ncommitter Test <t@e.invalid> 1700000000 +0000\n"
          "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n\nSigned commit\n";
    const QString commit = git(repository, {QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                                            QStringLiteral("-w"), QStringLiteral("--stdin")},
                               signedCommit);
    git(repository, {QStringLiteral("update-ref"), QStringLiteral("HEAD"), commit});

    // Each key names the marker script as a program that one of the queries could start.
    const QStringList settings = {"core.fsmonitor", "core.pager", "pager.status", "pager.log", "diff.external",
                                  "filter.armed.clean", "filter.armed.process", "diff.armed.textconv",
                                  "diff.armed.command", "gpg.program", "gpg.ssh.program"};
    for (const QString &key : settings)
        git(repository, {QStringLiteral("config"), key, script});
    git(repository, {QStringLiteral("config"), QStringLiteral("filter.armed.required"), QStringLiteral("true")});
    git(repository, {QStringLiteral("config"), QStringLiteral("log.showSignature"), QStringLiteral("true")});
    // A hook file plus `core.hooksPath` pointing at it, so a hook run would also leave the marker.
    QFile::copy(script, repositories.file(QStringLiteral("armed/.git/hooks/post-index-change")));
    git(repository, {QStringLiteral("config"), QStringLiteral("core.hooksPath"), repository + QStringLiteral("/.git/hooks")});

    // A file whose stat data no longer matches the index makes status
    // compare its content.
    repositories.write(QStringLiteral("armed/a.txt"), "alpha\n");
    QFile a(repositories.file(QStringLiteral("armed/a.txt")));
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    a.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    a.close();
    repositories.write(QStringLiteral("armed/b.txt"), "beta changed\n");

    const QJsonObject state = stateOf(repository);
    EXPECT_FALSE(QFile::exists(marker)) << repositories.read(QStringLiteral("marker-ran")).constData();
    EXPECT_EQ(state[QStringLiteral("branch")], "main");
    // Only b.txt counts: a.txt's content is unchanged once compared.
    EXPECT_EQ(state[QStringLiteral("changes")], 1);
    EXPECT_TRUE(state[QStringLiteral("commit")].toString().endsWith(QStringLiteral(" Signed commit")))
        << qPrintable(state[QStringLiteral("commit")].toString());

    // The same queries without those options do start it: the trap is armed.
    plainStatus(repository);
    EXPECT_TRUE(QFile::exists(marker));
}

// A submodule's own configuration is not read either: status does not look
// into the submodule's work tree, where git would run under it.
TEST_F(GitProjectRepositoryTest, SubmoduleConfigurationStartsNoProgram)
{
    const QString marker = repositories.file(QStringLiteral("marker-ran"));
    const QString script = repositories.write(QStringLiteral("marker.sh"),
                                              "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\ncat\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString library = makeRepository(repositories, QStringLiteral("library"));
    repositories.write(QStringLiteral("library/.gitattributes"), "* filter=inner\n");
    git(library, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    git(library, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Attributes")});
    const QString app = makeRepository(repositories, QStringLiteral("app"));
    // Adding a local submodule needs `protocol.file.allow=always` just for this setup call.
    git(app, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
              QStringLiteral("add"), QStringLiteral("-q"), library, QStringLiteral("lib")});
    git(app, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Library")});
    const QString inner = app + QStringLiteral("/lib");
    // The filter program is set only in the submodule's own configuration.
    git(inner, {QStringLiteral("config"), QStringLiteral("filter.inner.clean"), script});

    QFile a(inner + QStringLiteral("/a.txt"));
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    a.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    a.close();

    const QJsonObject state = stateOf(app);
    EXPECT_FALSE(QFile::exists(marker)) << repositories.read(QStringLiteral("marker-ran")).constData();
    // No change: the service's status does not look into the submodule.
    EXPECT_EQ(state[QStringLiteral("changes")], 0);

    plainStatus(app);
    EXPECT_TRUE(QFile::exists(marker));   // the trap is armed
}

// A partial clone that left file contents out, whose remote names an
// upload-pack of its own: no refresh fetches (the program never runs), and
// the refresh still counts what the clone holds, a rename as a removal and
// an addition.
TEST_F(GitProjectRepositoryTest, PartialCloneFetchesNothing)
{
    const QString marker = repositories.file(QStringLiteral("marker-ran"));
    const QString script = repositories.write(
        QStringLiteral("upload-pack.sh"),
        "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\nexec /usr/bin/git-upload-pack \"$@\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString source = makeRepository(repositories, QStringLiteral("source"));
    // These two settings let the source serve a clone without file contents and single contents on
    // request.
    git(source, {QStringLiteral("config"), QStringLiteral("uploadpack.allowFilter"), QStringLiteral("true")});
    git(source, {QStringLiteral("config"), QStringLiteral("uploadpack.allowAnySHA1InWant"), QStringLiteral("true")});
    const QString clone = repositories.file(QStringLiteral("clone"));
    // `--no-local` makes the clone go through transport, so the blob filter applies;
    // `--no-checkout` leaves the contents unfetched.
    git(repositories.path(), {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--no-local"),
                              QStringLiteral("--filter=blob:none"), QStringLiteral("--no-checkout"),
                              QStringLiteral("file://") + source, clone});
    // Only a.txt's content is fetched; b.txt stays left out.
    git(clone, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("HEAD"), QStringLiteral("--"),
                QStringLiteral("a.txt")});
    // Set after the checkout, so only a later fetch would start the script.
    git(clone, {QStringLiteral("config"), QStringLiteral("remote.origin.uploadpack"), script});
    // Nearly b.txt's content under a new name: rename detection would need
    // b.txt's content to compare.
    repositories.write(QStringLiteral("clone/moved.txt"), "beta, edited\n");
    git(clone, {QStringLiteral("add"), QStringLiteral("moved.txt")});

    const QJsonObject state = stateOf(clone);
    EXPECT_FALSE(QFile::exists(marker)) << repositories.read(QStringLiteral("marker-ran")).constData();
    EXPECT_EQ(state[QStringLiteral("branch")], "main");
    // b.txt's removal and moved.txt's addition count as two entries, since seeing them as one
    // rename would need b.txt's missing content.
    EXPECT_EQ(state[QStringLiteral("changes")], 2);
    EXPECT_TRUE(state[QStringLiteral("commit")].toString().endsWith(QStringLiteral(" First commit")));

    plainStatus(clone);
    EXPECT_TRUE(QFile::exists(marker));   // the trap is armed
}

// MARK: Build log

class GitProjectBuildLogTest : public GitProjectRepositoryTest {
protected:
    void SetUp() override
    {
        // The base may have skipped the test; no repository is made then.
        GitProjectRepositoryTest::SetUp();
        if (!IsSkipped())
            repository = makeRepository(repositories, QStringLiteral("app"));
    }
    QString repository;
};

TEST_F(GitProjectBuildLogTest, VerdictNameAndTimeOfTheLog)
{
    const QString log = support.write(QStringLiteral("logs/build.log"), "compiling\r\n** BUILD SUCCEEDED **\r\n");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time is set in milliseconds; "buildUpdated" reports it as the same number.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    file.setFileTime(when, QFileDevice::FileModificationTime);
    file.close();
    const QJsonObject state = stateOf(repository, log);
    EXPECT_EQ(state[QStringLiteral("build")], "Succeeded");
    // "log" holds only the file's name, not its path.
    EXPECT_EQ(state[QStringLiteral("log")], "build.log");
    EXPECT_EQ(state[QStringLiteral("buildUpdated")].toDouble(), 1'700'000'000'000.0);
}

TEST_F(GitProjectBuildLogTest, OnlyTheLastBytesAreRead)
{
    QByteArray text = "** BUILD FAILED **\n";
    // The failure line sits before `logTailBytes` bytes of filler, so it falls outside the tail
    // that is read, and the lines inside the tail decide nothing.
    text += QByteArray(GitProjectService::logTailBytes, 'x') + "\nlinking\n";
    const QString log = support.write(QStringLiteral("big.log"), text);
    EXPECT_EQ(stateOf(repository, log)[QStringLiteral("build")], "No result found in log");

    // A tail that starts inside a character still reads.
    QByteArray utf8 = QByteArray(GitProjectService::logTailBytes - 20, 'y') + "\xC3\xA9";
    utf8.prepend("é");
    utf8 += "\nBuild complete!\n";
    EXPECT_EQ(stateOf(repository, support.write(QStringLiteral("utf8.log"), utf8))[QStringLiteral("build")], "Succeeded");
}

TEST_F(GitProjectBuildLogTest, UnreadableOrEmptyLogs)
{
    // Missing, a folder, a FIFO nobody writes to, a device without end,
    // and an empty file: no verdict and no "log".
    const QString fifo = support.file(QStringLiteral("fifo.log"));
    // A FIFO with no writer, which a plain read would wait on; the refresh must still finish with
    // no verdict.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = support.file(QStringLiteral("zero.log"));
    // A link to /dev/zero, a file without end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    for (const QString &log : {support.file(QStringLiteral("missing.log")), support.path(), fifo, device}) {
        const QJsonObject state = stateOf(repository, log);
        EXPECT_EQ(state[QStringLiteral("build")], "No build log selected") << qPrintable(log);
        EXPECT_FALSE(state.contains(QStringLiteral("log")));
        EXPECT_FALSE(state.contains(QStringLiteral("buildUpdated")));
    }
    // An empty file exists, so its time is reported, but it gives neither a verdict nor a "log"
    // name.
    const QJsonObject empty = stateOf(repository, support.write(QStringLiteral("empty.log"), ""));
    EXPECT_EQ(empty[QStringLiteral("build")], "No build log selected");
    EXPECT_FALSE(empty.contains(QStringLiteral("log")));
    EXPECT_TRUE(empty.contains(QStringLiteral("buildUpdated")));
}

// MARK: Settings and choosing

TEST(GitProjectSettings, ReadsStringMembersOnly)
{
    // A member of the wrong type rejects the whole file: `{"buildLog":3}` also loses "project". An
    // array or text that is not JSON yields nothing.
    const struct {
        QByteArray file;
        std::optional<QString> project;
        std::optional<QString> buildLog;
    } cases[] = {
        {R"({"project":"/p","buildLog":"/l"})", QStringLiteral("/p"), QStringLiteral("/l")},
        {R"({"project":"/p"})", QStringLiteral("/p"), std::nullopt},
        {R"({"project":"/p","buildLog":3})", std::nullopt, std::nullopt},
        {R"(["/p"])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        TempDir dir;
        dir.write(GitProjectService::settingsFile, c.file);
        // The service reads its settings when it is constructed.
        const GitProjectService service(dir.path(), nullptr);
        EXPECT_EQ(service.project(), c.project) << c.file.constData();
        EXPECT_EQ(service.buildLog(), c.buildLog) << c.file.constData();
    }
}

TEST(GitProjectSettings, ChoosingWritesTheFolderAndANewProjectClearsTheLog)
{
    TempDir dir;
    // The folder does not exist yet; cancelling must not create it.
    const QString folder = dir.file(QStringLiteral("Instances/dw=="));
    FakeFolderChooser chooser;
    FakeProcessRunner runner;
    // Every git run answers at once, so the refresh that follows each choice completes.
    runner.autoAnswer = [](const FakeProcessRunner::Call &) { return Result<QString>(QStringLiteral("main\n")); };
    GitProjectService service(folder, &chooser, runner.runner());

    chooser.answers = {std::nullopt};   // cancelled: nothing written
    service.choose(false, {});
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(chooser.panels.last().title, "Choose a Git project");
    EXPECT_EQ(chooser.panels.last().pick, FolderChooser::Pick::folder);

    // Taken in order by the next three panels: a project, a build log, then another project.
    chooser.answers = {QStringLiteral("/work/app"), QStringLiteral("/work/app/build.log"),
                       QStringLiteral("/work/other")};
    service.choose(false, {});
    // Settled twice so the chained continuations of the refresh get to run.
    FakeProcessRunner::settle();
    FakeProcessRunner::settle();
    // `true` asks for a build log, which opens a file panel rather than a folder panel.
    service.choose(true, {});
    FakeProcessRunner::settle();
    FakeProcessRunner::settle();
    EXPECT_EQ(chooser.panels.last().title, "Choose a build log");
    EXPECT_EQ(chooser.panels.last().pick, FolderChooser::Pick::file);
    const auto stored = [&] {
        QFile file(folder + QStringLiteral("/project.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };
    EXPECT_EQ(stored(), (QJsonObject{{"project", "/work/app"}, {"buildLog", "/work/app/build.log"}}));
    EXPECT_EQ(service.state()[QStringLiteral("name")], "app");

    service.choose(false, {});
    FakeProcessRunner::settle();
    FakeProcessRunner::settle();
    // Choosing a new project removes "buildLog" from the file.
    EXPECT_EQ(stored(), (QJsonObject{{"project", "/work/other"}}));
    EXPECT_EQ(service.state()[QStringLiteral("build")], "No build log selected");
    EXPECT_FALSE(service.state().contains(QStringLiteral("log")));

    // Each panel opens where its choice is looked for: before any project in
    // the home folder, a build log in its project, another project beside it.
    QStringList starts;
    for (const FakeFolderChooser::Panel &panel : std::as_const(chooser.panels))
        starts << panel.start.folder;
    // Four panels so far: the cancelled one and the first project both opened at home, the log
    // panel opened in /work/app, and the next project panel opened in /work, the folder holding
    // the previous project.
    EXPECT_EQ(starts, (QStringList{QDir::homePath(), QDir::homePath(), "/work/app", "/work"}));
    service.choose(true, {});
    // The log panel now starts in the newly chosen project.
    EXPECT_EQ(chooser.panels.last().start.folder, "/work/other");

    // A second service on the same folder reads the choice back.
    const GitProjectService again(folder, nullptr);
    EXPECT_EQ(again.project(), QStringLiteral("/work/other"));
    EXPECT_EQ(again.buildLog(), std::nullopt);
}

// A choice that could not be written stays in force and is written by the
// next refresh once the file can be replaced.
TEST(GitProjectSettings, AChoiceThatCouldNotBeSavedIsSavedByTheNextRefresh)
{
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("Vorn"));
    const QString settings = folder + QStringLiteral("/project.json");
    // A folder where project.json should go makes the file impossible to write.
    QDir().mkpath(settings + QStringLiteral("/in-the-way"));   // a folder cannot be replaced by a file
    FakeFolderChooser chooser;
    FakeProcessRunner runner;
    runner.autoAnswer = [](const FakeProcessRunner::Call &) { return Result<QString>(QStringLiteral("main\n")); };
    GitProjectService service(folder, &chooser, runner.runner());

    chooser.answers = {QStringLiteral("/work/app")};
    service.choose(false, {});
    FakeProcessRunner::settle();
    FakeProcessRunner::settle();
    // The write failed, yet the service keeps the new choice.
    EXPECT_TRUE(QFileInfo(settings).isDir());
    EXPECT_EQ(service.project(), QStringLiteral("/work/app"));

    // With the obstacle gone, the refresh writes the kept choice.
    QDir(settings).removeRecursively();
    service.refresh({});
    FakeProcessRunner::settle();
    FakeProcessRunner::settle();
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), (QJsonObject{{"project", "/work/app"}}));
}

// A refresh still running for the previous folder must not show it once a
// new folder was chosen: the new folder is read when it ends.
TEST(GitProjectRefresh, ResultOfAnEarlierChoiceIsNotStored)
{
    TempDir dir;
    FakeFolderChooser chooser;
    FakeProcessRunner runner;
    // No settings and no autoAnswer, so each run waits for `runner.answer`.
    GitProjectService service(dir.path(), &chooser, runner.runner());
    int changes = 0;
    QObject::connect(&service, &ProjectService::changed, [&] { ++changes; });

    chooser.answers = {QStringLiteral("/old/one"), QStringLiteral("/new/two")};
    bool firstDone = false;
    service.choose(false, [&] { firstDone = true; });
    ASSERT_EQ(runner.calls.size(), 1);
    // Index 4 of the arguments is the project path, after the options and "-C"; each run is
    // allowed 8 seconds.
    EXPECT_EQ(runner.calls[0].arguments.mid(4, 1), QStringList{"/old/one"});
    EXPECT_EQ(runner.calls[0].timeout, 8.0);

    bool secondDone = false;
    // The service is busy, so this choice's refresh starts no run and calls back at once.
    service.choose(false, [&] { secondDone = true; });   // the refresh it starts returns at once
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(runner.calls.size(), 1);

    // The runs come one after another: branch, filter drivers, status, log. Each one starts only
    // when the previous one is answered.
    runner.answer(0, QStringLiteral("old-branch\n"));
    ASSERT_EQ(runner.calls.size(), 2);
    // An error from the filter-driver listing counts as "no drivers"; the refresh goes on.
    runner.answer(1, Error{QStringLiteral("The operation failed or timed out")});   // no filter drivers
    ASSERT_EQ(runner.calls.size(), 3);
    runner.answer(2, QString());
    ASSERT_EQ(runner.calls.size(), 4);
    runner.answer(3, QStringLiteral("abc1234 Old\n"));
    // The old folder's result is dropped: the state stays unconfigured and the first caller still
    // waits while a run starts on /new/two.
    EXPECT_EQ(service.state(), (QJsonObject{{"configured", false}}));
    EXPECT_FALSE(firstDone);
    ASSERT_EQ(runner.calls.size(), 5);
    EXPECT_EQ(runner.calls[4].arguments.mid(4, 1), QStringList{"/new/two"});

    runner.answer(4, QStringLiteral("new-branch\n"));
    runner.answer(5, QString());
    // The length of 10 keeps the NULs; the two entries give "changes" 2.
    runner.answer(6, QString::fromLatin1(" M a\0?? b\0", 10));
    runner.answer(7, QStringLiteral("def5678 New\n"));
    EXPECT_TRUE(firstDone);
    // `changed` is emitted once, for the new folder's result only.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(service.state(), (QJsonObject{{"configured", true},
                                            {"name", "two"},
                                            {"branch", "new-branch"},
                                            {"commit", "def5678 New"},
                                            {"changes", 2},
                                            {"build", "No build log selected"}}));
}

TEST(GitProjectRefresh, FailedRunStopsTheLaterOnes)
{
    TempDir dir;
    writeSettings(dir, {{"project", "/work/app"}});
    FakeProcessRunner runner;
    GitProjectService service(dir.path(), nullptr, runner.runner());
    bool done = false;
    service.refresh([&] { done = true; });
    // A second refresh while one is running returns at once, without a run.
    service.refresh({});   // busy: returns at once
    ASSERT_EQ(runner.calls.size(), 1);
    EXPECT_EQ(runner.calls[0].program, "/usr/bin/git");
    // The first run fails: no later run starts, the callback runs, and the state shows the error.
    runner.answer(0, Error{QStringLiteral("The operation failed or timed out")});
    EXPECT_TRUE(done);
    EXPECT_EQ(runner.calls.size(), 1);
    EXPECT_EQ(service.state(), (QJsonObject{{"configured", true}, {"name", "app"}, {"error", unavailable}}));

    // Without a project nothing runs.
    TempDir empty;
    // No settings file means no project: refresh calls back at once and starts no run.
    GitProjectService none(empty.path(), nullptr, runner.runner());
    bool noneDone = false;
    none.refresh([&] { noneDone = true; });
    EXPECT_TRUE(noneDone);
    EXPECT_EQ(runner.calls.size(), 1);
}

// MARK: Shortcuts

const QString shortcutsFolder = QDir::homePath() + QStringLiteral("/.local/share/Vorn/Shortcuts");

class GitProjectShortcutsTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeProcessRunner runner;
    // The service and the shortcuts program share one fake runner, so `runner.calls` holds every
    // run in order. There is no project, so only shortcut runs appear.
    GitProjectService service{dir.path(), nullptr, runner.runner(),
                              ShortcutsProgram{QStringLiteral("/opt/tavlora/bin/tavlora-shortcuts"), shortcutsFolder,
                                               runner.runner()}};

    void list(Result<QString> answer)
    {
        // Taken before `loadShortcuts`, so it is the index of the run that call starts.
        const qsizetype index = runner.calls.size();
        service.loadShortcuts({});
        runner.answer(index, std::move(answer));
    }
    std::optional<Result<void>> run(const QString &name)
    {
        std::optional<Result<void>> outcome;
        service.runShortcut(name, [&outcome](Result<void> r) { outcome = r; });
        return outcome;
    }
};

TEST_F(GitProjectShortcutsTest, ListingSortsAndKeepsNamesOnFailure)
{
    EXPECT_EQ(service.shortcutStatus(), "Refresh to load your shortcuts");
    // Names are split on newlines. Empty lines are dropped, spaces are kept, duplicates stay, and
    // sorting is case-sensitive, which puts " Spaced" before "Alpha" before "alpha".
    list(QStringLiteral("beta\nAlpha\n\nalpha\n Spaced\nbeta\n"));
    EXPECT_EQ(runner.calls[0].program, "/opt/tavlora/bin/tavlora-shortcuts");
    EXPECT_EQ(runner.calls[0].arguments, QStringList{"list"});
    EXPECT_EQ(runner.calls[0].timeout, 8.0);
    EXPECT_EQ(service.shortcuts(), (QStringList{" Spaced", "Alpha", "alpha", "beta", "beta"}));
    EXPECT_EQ(service.shortcutStatus(), "Ready");

    // A failed listing keeps the earlier names and only changes the status.
    list(Error{QStringLiteral("No such file or directory")});
    EXPECT_EQ(service.shortcuts(), (QStringList{" Spaced", "Alpha", "alpha", "beta", "beta"}));
    EXPECT_EQ(service.shortcutStatus(),
              "Couldn’t read your shortcuts. Check ~/.local/share/Vorn/Shortcuts and try Refresh.");

    // An empty listing empties the list and asks the user to create a shortcut.
    list(QString());
    EXPECT_TRUE(service.shortcuts().isEmpty());
    EXPECT_EQ(service.shortcutStatus(), "Create a shortcut (an executable file) in ~/.local/share/Vorn/Shortcuts first");
}

TEST_F(GitProjectShortcutsTest, RunIsGatedByTheListAndTheBusyFlag)
{
    const Error refused{QStringLiteral("Refresh and choose an available shortcut")};
    // A run needs an exact, case-sensitive match in the last listing.
    EXPECT_EQ(run(QStringLiteral("Backup"))->error(), refused);   // nothing listed yet
    list(QStringLiteral("Backup\nDeploy\n"));
    EXPECT_EQ(run(QStringLiteral("backup"))->error(), refused);   // letter case differs

    // While a listing runs, a run is refused; answering the listing frees the service again.
    service.loadShortcuts({});   // a listing under way
    EXPECT_EQ(run(QStringLiteral("Backup"))->error().message, "Your shortcuts are being listed. Try again in a moment.");
    runner.answer(runner.calls.size() - 1, QStringLiteral("Backup\nDeploy\n"));

    const qsizetype before = runner.calls.size();
    std::optional<Result<void>> outcome;
    // A run passes "run" and the name, with a 120-second limit; while it runs, another run is
    // refused and another listing starts nothing.
    service.runShortcut(QStringLiteral("Backup"), [&outcome](Result<void> r) { outcome = r; });
    EXPECT_EQ(service.shortcutStatus(), "Running Backup…");
    ASSERT_EQ(runner.calls.size(), before + 1);
    EXPECT_EQ(runner.calls.last().arguments, (QStringList{"run", "Backup"}));
    EXPECT_EQ(runner.calls.last().timeout, 120.0);
    EXPECT_EQ(run(QStringLiteral("Deploy"))->error().message,   // another run under way
              "Backup is still running. Try again when it has finished.");
    EXPECT_EQ(run(QStringLiteral("Other"))->error(), refused);
    service.loadShortcuts({});                                     // a listing waits its turn too
    EXPECT_EQ(runner.calls.size(), before + 1);
    runner.answer(before, QStringLiteral("done\n"));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(service.shortcutStatus(), "Finished Backup");

    outcome.reset();
    service.runShortcut(QStringLiteral("Deploy"), [&outcome](Result<void> r) { outcome = r; });
    // The runner's error message is passed through unchanged, and the status speaks of two
    // minutes, matching the 120-second limit.
    runner.answer(runner.calls.size() - 1, Error{QStringLiteral("The operation failed or timed out")});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error().message, "The operation failed or timed out");
    EXPECT_EQ(service.shortcutStatus(), "Shortcut failed or exceeded two minutes");
}

// Where the shortcuts program is missing the listing says so and the service
// goes on working.
TEST(GitProjectShortcutsProgram, MissingProgramReportsTheFailure)
{
    TempDir dir;
    // The real process runners, with a shortcuts program path that does not exist.
    GitProjectService service(dir.path(), nullptr, &ServiceProcess::run,
                              ShortcutsProgram{dir.file(QStringLiteral("bin/tavlora-shortcuts")), shortcutsFolder,
                                               &ServiceProcess::runInSession});
    bool done = false;
    service.loadShortcuts([&done] { done = true; });
    ASSERT_TRUE(tavlora::test::waitUntil([&done] { return done; }));
    EXPECT_TRUE(service.shortcuts().isEmpty());
    EXPECT_EQ(service.shortcutStatus(),
              "Couldn’t read your shortcuts. Check ~/.local/share/Vorn/Shortcuts and try Refresh.");
    std::optional<Result<void>> outcome;
    // The failed listing left no names, so the run is refused at once.
    service.runShortcut(QStringLiteral("Anything"), [&outcome](Result<void> r) { outcome = r; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error().message, "Refresh and choose an available shortcut");
}
