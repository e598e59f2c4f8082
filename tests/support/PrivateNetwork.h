#pragma once

#include "support/PrivateTmpfs.h"

#include <QProcess>

#include <gtest/gtest.h>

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
    runThisTestAgain(QStringLiteral("unshare"),
                     {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                      QStringLiteral("set -e; ip link set lo up; ") + setup + QStringLiteral("; exec \"$@\""),
                      QStringLiteral("sh")},
                     insidePrivateNetworkVariable, timeoutMs);
}

} // namespace tavlora::test
