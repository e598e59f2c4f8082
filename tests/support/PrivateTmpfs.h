#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace tavlora::test {

// A real full disk for a test: as root, the test runs again in a private
// mount namespace (unshare -m), where it mounts a small tmpfs that nothing
// else on the machine sees and fills it.
inline const char *const insidePrivateMountVariable = "TAVLORA_TEST_INSIDE_PRIVATE_MOUNT";

// Whether this run is the one inside the private mount namespace.
inline bool insidePrivateMount()
{
    return qEnvironmentVariableIsSet(insidePrivateMountVariable);
}

// Whether this process may run the test again in a private mount namespace.
inline bool mayMountPrivately()
{
    if (::geteuid() != 0 || insidePrivateMount())
        return false;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return false;
    QProcess probe;
    probe.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                          QStringLiteral("--"), QStringLiteral("true")});
    return probe.waitForFinished(30'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A file of the test's put in place of one of the machine's, seen only in
// the private mount namespace.
struct BindMount {
    QString file;
    QString over;
};

// Runs the current test again as `program arguments… THIS-TEST --gtest_filter=…`
// with `insideVariable` set, and passes on its outcome.
inline void runThisTestAgain(const QString &program, const QStringList &arguments, const char *insideVariable,
                             int timeoutMs)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments + QStringList{QCoreApplication::applicationFilePath(),
                                                 QStringLiteral("--gtest_filter=%1.%2")
                                                     .arg(QString::fromUtf8(test->test_suite_name()),
                                                          QString::fromUtf8(test->name()))});
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished)
        child.kill();
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// Runs the current test again in a private mount namespace, with `binds`
// mounted before it starts, and passes on its outcome.
inline void runInPrivateMount(int timeoutMs = 100'000, const QList<BindMount> &binds = {})
{
    QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                          QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("set -e; while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$2\"; shift 2; done; "
                                         "shift; exec \"$@\""),
                          QStringLiteral("sh")};
    for (const BindMount &bind : binds)
        arguments << bind.file << bind.over;
    arguments << QStringLiteral("--");
    runThisTestAgain(QStringLiteral("unshare"), arguments, insidePrivateMountVariable, timeoutMs);
}

// A tmpfs of 1 MB mounted over a folder (in a private mount namespace),
// which the test fills and frees again.
class Tmpfs {
public:
    explicit Tmpfs(QString folder)
        : m_folder(std::move(folder))
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        m_mountError = errno;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    std::string mountError() const { return std::strerror(m_mountError); }
    const QString &folder() const { return m_folder; }

    void fill()
    {
        const QByteArray filler = QFile::encodeName(m_folder + QStringLiteral("/filler"));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray chunk(4096, 'f');
        for (qsizetype size = chunk.size(); size > 0; size /= 2) {
            while (::write(fd, chunk.constData(), size_t(size)) == size) {
            }
        }
        ::close(fd);
        // Nothing more fits: a new file cannot take a single byte.
        const QByteArray probe = QFile::encodeName(m_folder + QStringLiteral("/probe"));
        const int probeFd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(probeFd, 0);
        EXPECT_EQ(::write(probeFd, "x", 1), -1);
        EXPECT_EQ(errno, ENOSPC);
        ::close(probeFd);
        ::unlink(probe.constData());
    }

    void free() { ::unlink(QFile::encodeName(m_folder + QStringLiteral("/filler")).constData()); }

private:
    QString m_folder;
    bool m_mounted = false;
    int m_mountError = 0;
};

} // namespace tavlora::test
