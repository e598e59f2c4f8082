/*
 * Checks that run returns the program's exit status, and -1 when the program is missing or
 * outlasts the limit given in milliseconds.
 */
#include "platform/linux/ProcessCommandRunner.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

TEST(ProcessCommandRunner, ReturnsExitStatusAndPassesArgumentsLiterally)
{
    ProcessCommandRunner runner;
    EXPECT_EQ(runner.run(QStringLiteral("/bin/sh"), {"-c", "exit 3"}, 5000), 3);
    // Status 0 means $1 arrived as the one literal argument 'a b;c', with nothing split or
    // interpreted.
    EXPECT_EQ(runner.run(QStringLiteral("/bin/sh"), {"-c", "test \"$1\" = 'a b;c'", "_", "a b;c"}, 5000), 0);
}

TEST(ProcessCommandRunner, MissingProgramOrTimeOutGivesMinusOne)
{
    ProcessCommandRunner runner;
    EXPECT_EQ(runner.run(QStringLiteral("/nonexistent/program"), {}, 5000), -1);
    EXPECT_EQ(runner.run(QStringLiteral("/bin/sleep"), {"30"}, 100), -1);
}

} // namespace
