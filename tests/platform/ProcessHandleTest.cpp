/*
 * Starts shells under QProcess and checks ProcessHandle against real processes. killIfDescendant
 * ends a process only when its parent chain leads back to this test, and exists reports whether
 * the pid is still alive. A grandchild's pid reaches the test through a pid file that the shell
 * writes and readPid waits for.
 */
#include "platform/linux/ProcessHandle.h"

#include "support/ProcessEnded.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Generous: only a failure waits this long.
constexpr int endLimitMs = 30'000;

// Polls every 5 ms until the process has ended or endLimitMs has passed, then checks once more so
// that an end at the deadline still counts.
bool endsSoon(qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    while (!processEnded(pid) && waited.elapsed() < endLimitMs)
        QThread::msleep(5);
    return processEnded(pid);
}

// Returns 0 when the file cannot be opened, and toLongLong also gives 0 for text that is not a
// number, which the tests then reject with ASSERT_GT.
qint64 readPid(const QString &file)
{
    waitForFile(file);
    QFile text(file);
    return text.open(QIODevice::ReadOnly) ? text.readAll().trimmed().toLongLong() : 0;
}

// A shell that starts `script` with the pid file as $1 and stays.
class Shell {
public:
    explicit Shell(const QString &script)
    {
        // With -c, the word after the script becomes $0 and the pid file path becomes $1.
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), pidFile()});
        m_process.waitForStarted();
    }
    ~Shell()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString pidFile() const { return m_dir.file(QStringLiteral("pid")); }
    QProcess &process() { return m_process; }

private:
    TempDir m_dir;
    QProcess m_process;
};

} // namespace

TEST(ProcessHandle, EndsAChildAtOnce)
{
    Shell child(QStringLiteral("exec sleep 600"));
    const ProcessHandle handle(child.process().processId());
    EXPECT_TRUE(isDescendantProcess(handle.pid()));
    EXPECT_TRUE(handle.exists());
    ASSERT_TRUE(handle.killIfDescendant());
    ASSERT_TRUE(child.process().waitForFinished(endLimitMs));
    EXPECT_EQ(child.process().exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(handle.exists());   // collected
    EXPECT_FALSE(handle.killIfDescendant());
}

TEST(ProcessHandle, EndsAGrandchild)
{
    // Writing $1.new and renaming it means the pid file is seen only once the number is complete.
    Shell child(QStringLiteral("sleep 600 & echo $! > \"$1.new\"; mv \"$1.new\" \"$1\"; wait"));
    const ProcessHandle grandchild(readPid(child.pidFile()));
    ASSERT_GT(grandchild.pid(), 0);
    EXPECT_TRUE(isDescendantProcess(grandchild.pid()));
    ASSERT_TRUE(grandchild.killIfDescendant());
    EXPECT_TRUE(endsSoon(grandchild.pid()));
}

TEST(ProcessHandle, LeavesAProcessThatLeftTheTreeAlone)
{
    // The subshell ends at once, so its sleeper goes to another parent.
    Shell child(QStringLiteral("(sleep 600 & echo $! > \"$1.new\"; mv \"$1.new\" \"$1\")"));
    const ProcessHandle orphan(readPid(child.pidFile()));
    ASSERT_GT(orphan.pid(), 0);
    // The outer shell finishes only after its subshell, so by then the sleeper has lost its parent
    // in this tree.
    ASSERT_TRUE(child.process().waitForFinished(endLimitMs));
    EXPECT_FALSE(isDescendantProcess(orphan.pid()));
    EXPECT_FALSE(orphan.killIfDescendant());
    EXPECT_TRUE(orphan.exists());
    ::kill(pid_t(orphan.pid()), SIGKILL);
}

TEST(ProcessHandle, NeverTouchesThisProcessItsParentsOrBadNumbers)
{
    // Covers this process, its parent, init, 0 and -1 (which kill treats as process groups) and a
    // number far beyond any pid.
    for (const qint64 pid : {qint64(::getpid()), qint64(::getppid()), qint64(1), qint64(0), qint64(-1),
                             qint64(1) << 40}) {
        EXPECT_FALSE(isDescendantProcess(pid)) << pid;
        EXPECT_FALSE(ProcessHandle(pid).killIfDescendant()) << pid;
    }
    EXPECT_FALSE(ProcessHandle(0).exists());
    EXPECT_TRUE(ProcessHandle(::getpid()).exists());
}
