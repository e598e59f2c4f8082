#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace tavlora::test {

// A network of a test's own: as root, the test runs again in a private
// network namespace (unshare -n), with only a loopback interface, whose
// settings nothing else on the machine sees.
inline const char *const insidePrivateNetworkVariable = "TAVLORA_TEST_INSIDE_PRIVATE_NETWORK";

inline bool insidePrivateNetwork()
{
    return qEnvironmentVariableIsSet(insidePrivateNetworkVariable);
}

// Whether this process may run the test again in a private network namespace.
inline bool mayUsePrivateNetwork()
{
    if (::geteuid() != 0 || insidePrivateNetwork())
        return false;
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("true")});
    return probe.waitForFinished(30'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Runs the current test again in a private network namespace whose loopback
// is up, after `setup` (shell commands, such as writing its settings under
// /proc/sys/net), and passes on its outcome.
inline void runInPrivateNetwork(const QString &setup, int timeoutMs = 120'000)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insidePrivateNetworkVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("set -e; ip link set lo up; ") + setup + QStringLiteral("; exec \"$@\""),
                 QStringLiteral("sh"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name()))});
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished)
        child.kill();
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace tavlora::test
