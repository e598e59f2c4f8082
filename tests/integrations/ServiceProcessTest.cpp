#include "integrations/ServiceProcess.h"
#include "support/ProcessEnded.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

#include <signal.h>

using namespace tavlora;
using tavlora::test::processEnded;
using tavlora::test::waitUntil;

namespace {

// Generous time-outs: a loaded machine can take seconds to start a program,
// and only a failure waits this long.
constexpr double runSeconds = 60;
// Far longer than a run that is stopped ever takes, however loaded the
// machine: a program that ran this long was not stopped.
constexpr int stoppedWithinMs = 60'000;

Result<QString> sh(const QString &script, double timeout = runSeconds)
{
    return ServiceProcess::runBlocking(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeout);
}

void expectFailure(const Result<QString> &result)
{
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, ServiceProcess::failureMessage());
}


} // namespace

TEST(ServiceProcess, ChildSeesExactlyTheFixedEnvironment)
{
    qputenv("HOME", "/root");
    qputenv("LANG", "en_US.UTF-8");
    const auto result = ServiceProcess::runBlocking(QStringLiteral("/usr/bin/env"), {}, runSeconds);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(*result, QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin\nLC_ALL=C\nGIT_TERMINAL_PROMPT=0\n"
                                      "GIT_NO_LAZY_FETCH=1\n"));
}

TEST(ServiceProcess, ArgumentsPassUnchangedWithoutAShell)
{
    const auto result = ServiceProcess::runBlocking(QStringLiteral("/usr/bin/printf"),
                                                    {QStringLiteral("%s|"), QStringLiteral("a b"),
                                                     QStringLiteral("$HOME"), QStringLiteral("; ls")},
                                                    runSeconds);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, QStringLiteral("a b|$HOME|; ls|"));
}

TEST(ServiceProcess, ExitStatusDecidesAndStandardErrorIsDiscarded)
{
    struct Case {
        const char *script;
        bool ok;
        const char *output;
    };
    const Case cases[] = {
        {"echo out; echo err >&2", true, "out\n"},
        {"exit 0", true, ""},
        {"echo secret >&2; exit 1", false, nullptr},
        {"echo partial; exit 3", false, nullptr},
        {"kill -9 $$", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = sh(QString::fromUtf8(c.script));
        if (c.ok) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, QString::fromUtf8(c.output));
        } else {
            expectFailure(result);
        }
    }
}

TEST(ServiceProcess, LostExitStatusIsAFailure)
{
    // With SIGCHLD ignored the kernel reaps children itself, so the runner
    // never learns how the program ended: that is no success.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous{};
    sigaction(SIGCHLD, &ignore, &previous);
    const auto failed = sh(QStringLiteral("echo partial; exit 3"));
    sigaction(SIGCHLD, &previous, nullptr);
    expectFailure(failed);
}

TEST(ServiceProcess, InvalidUtf8BecomesReplacementCharacter)
{
    const auto result = sh(QStringLiteral("printf 'a\\377b'"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, QStringLiteral("a\uFFFDb"));
}

TEST(ServiceProcess, OutputUpToTheCapIsKeptAndBeyondItFails)
{
    const auto atCap = sh(QStringLiteral("head -c 2000000 /dev/zero | tr '\\0' x"));
    ASSERT_TRUE(atCap.ok());
    EXPECT_EQ(atCap->size(), 2'000'000);
    EXPECT_TRUE(atCap->startsWith(QStringLiteral("xxx")));

    expectFailure(sh(QStringLiteral("head -c 2000001 /dev/zero | tr '\\0' x")));
    // A writer that never stops is ended at the cap, not at the time-out.
    QElapsedTimer timer;
    timer.start();
    expectFailure(sh(QStringLiteral("yes"), 300));
    EXPECT_LT(timer.elapsed(), stoppedWithinMs);
}

TEST(ServiceProcess, TimeOutEndsTheRunNotEarlier)
{
    QElapsedTimer timer;
    timer.start();
    expectFailure(sh(QStringLiteral("sleep 300"), 0.4));
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_LT(timer.elapsed(), stoppedWithinMs);
}

TEST(ServiceProcess, ChildIgnoringTerminationIsKilledWithItsGroup)
{
    test::TempDir dir;
    const QString pidFile = dir.file(QStringLiteral("pid"));
    QElapsedTimer timer;
    timer.start();
    expectFailure(sh(QStringLiteral("trap '' TERM; sleep 300 & echo $! > '%1'; wait").arg(pidFile), 0.3));
    EXPECT_GE(timer.elapsed(), 300 + ServiceProcess::killGraceMs - 100);
    EXPECT_LT(timer.elapsed(), stoppedWithinMs);
    const qint64 sleeper = dir.read(QStringLiteral("pid")).trimmed().toLongLong();
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(waitUntil([&] { return processEnded(sleeper); }));
}

// The run ends with the program itself: a program it left in the background
// keeps the pipe but neither holds the run nor is ended with it, and what
// the program wrote before it exited is all there.
TEST(ServiceProcess, RunEndsWithTheProgramAndLeavesWhatItStartedRunning)
{
    QElapsedTimer timer;
    timer.start();
    const auto result = sh(QStringLiteral("sleep 300 & echo $!; head -c 100000 /dev/zero | tr '\\0' x"), 90);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error().message);
    EXPECT_LT(timer.elapsed(), stoppedWithinMs);
    const QStringList lines = result->split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].size(), 100'000);
    const qint64 sleeper = lines[0].toLongLong();
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(processEnded(sleeper));
    ::kill(pid_t(sleeper), SIGKILL);
}

// A program of the user's own may print as much as it likes: what passes the
// cap is dropped, and the run succeeds.
TEST(ServiceProcess, UsersProgramKeepsTheOutputUpToTheCap)
{
    const auto result = ServiceProcess::runBlocking(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x")},
        runSeconds, ServiceProcess::Kind::usersProgram);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error().message);
    EXPECT_LE(result->size(), ServiceProcess::outputCap);
    EXPECT_GT(result->size(), ServiceProcess::outputCap - 65'536);
}

TEST(ServiceProcess, MissingProgramGivesTheLaunchError)
{
    const auto result = ServiceProcess::runBlocking(QStringLiteral("/nonexistent/tavlora-tool"), {}, runSeconds);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_NE(result.error().message, ServiceProcess::failureMessage());
}

TEST(ServiceProcess, RunCompletesOffTheMainThreadAndResumesOnIt)
{
    QObject context;
    std::optional<Result<QString>> received;
    QThread *resumedOn = nullptr;
    ServiceProcess::run(QStringLiteral("/bin/echo"), {QStringLiteral("hello")}, runSeconds)
        .then(&context, [&](Result<QString> result) {
            resumedOn = QThread::currentThread();
            received = std::move(result);
        });
    ASSERT_TRUE(waitUntil([&] { return received.has_value(); }));
    ASSERT_TRUE(received->ok());
    EXPECT_EQ(received->value(), QStringLiteral("hello\n"));
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// Run in a process of its own: a 20 s child still running when the event
// loop quits, then the application's quit.
TEST(ServiceProcessDeathTest, QuitEndsRunningChildrenAndNeverWaitsForThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process: the file's name
    // reaches it through the inherited environment.
    tavlora::test::TempDir dir;
    constexpr char pidFileVariable[] = "TAVLORA_TEST_CHILD_PID_FILE";
    if (!qEnvironmentVariableIsSet(pidFileVariable))
        qputenv(pidFileVariable, dir.file(QStringLiteral("child.pid")).toUtf8());
    const QString pidFile = qEnvironmentVariable(pidFileVariable);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EXIT(
        {
            auto run = ServiceProcess::run(QStringLiteral("/bin/sh"), tavlora::test::sleeperArguments(pidFile, 3600), 7200);
            tavlora::test::waitForFile(pidFile);
            QTimer::singleShot(200, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            ServiceProcess::terminateAll();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Generous (the new process may start slowly on a loaded machine): the
    // point is that nothing waits for the hour-long child.
    EXPECT_LT(elapsed.elapsed(), 120'000);

    qunsetenv(pidFileVariable);
    EXPECT_TRUE(tavlora::test::sleeperEnded(pidFile));
}
