/*
 * Checks when the web engine's sandbox is turned off: only for euid 0, and only when neither the
 * flags nor the engine's variable already turn it off. A log line is produced exactly when the
 * switch is added.
 */
#include "widgets/WidgetEngineSandbox.h"

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(WidgetEngineSandbox, RootTurnsTheEngineSandboxOffUnlessTheUserAlreadyDid)
{
    // Each row gives the effective user, the engine flag string, whether the engine's variable is
    // set, and whether the switch should be added.
    const struct {
        const char *what;
        uid_t euid;
        QByteArray flags;
        bool variableSet;
        bool adds;
    } cases[] = {
        {"an ordinary user keeps the sandbox", 1000, "", false, false},
        {"an ordinary user's flags are theirs", 1000, "--disable-gpu", false, false},
        {"root without flags", 0, "", false, true},
        {"root with other flags", 0, "--disable-gpu --js-flags=--expose-gc", false, true},
        {"root who gave the switch among the flags", 0, "--disable-gpu  --no-sandbox", false, false},
        {"root who gave it quoted", 0, "\"--no-sandbox\"", false, false},
        {"root who gave it with one dash", 0, "-no-sandbox", false, false},
        {"root who gave it where the engine reads no switch", 0, "--disable-gpu -- --no-sandbox", false, true},
        {"root who set the engine's variable", 0, "", true, false},
        {"a flag that only begins like the switch", 0, "--no-sandboxing", false, true},
    };
    // Quoted, single-dash and space-separated forms count as already given. A token after "--" or
    // one that only starts with the switch does not.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const EngineSandboxChoice choice = engineSandboxChoice(c.euid, c.flags, c.variableSet);
        EXPECT_EQ(choice.addNoSandbox, c.adds);
        EXPECT_EQ(choice.logLine.isEmpty(), !c.adds);
    }
    // The wording is compared in full so the log message cannot drift unnoticed.
    EXPECT_EQ(engineSandboxChoice(0, "", false).logLine,
              QStringLiteral("The web engine's sandbox is off because Tavlora runs as root; "
                             "each widget's request policy still applies."));
}

} // namespace
} // namespace tavlora
