#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace tavlora {

// The web engine refuses to run as root with its sandbox on, so the
// application turns it off there itself. Each widget's request policy,
// interceptor and navigation gate still apply: they live in the
// application process, not in the engine's sandbox.
struct EngineSandboxChoice {
    bool addNoSandbox = false;   // put "--no-sandbox" among the engine's flags
    QString logLine;             // empty: nothing to say

    friend bool operator==(const EngineSandboxChoice &, const EngineSandboxChoice &) = default;
};

// `chromiumFlags` is QTWEBENGINE_CHROMIUM_FLAGS, `sandboxVariableSet`
// whether QTWEBENGINE_DISABLE_SANDBOX is set: a user who already turned the
// sandbox off gets nothing added. A "--no-sandbox" on the program's own
// command line does not count: the engine reads no switch there once the
// variable is set, and Tavlora always sets it.
EngineSandboxChoice engineSandboxChoice(uid_t effectiveUser, const QByteArray &chromiumFlags, bool sandboxVariableSet);

// Applies the choice for this process to QTWEBENGINE_CHROMIUM_FLAGS and
// logs it. Must run before the web engine starts.
void applyEngineSandboxChoice();

} // namespace tavlora
