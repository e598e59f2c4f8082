/*
 * Decides, before the web engine starts, whether to append "no-sandbox" to
 * QTWEBENGINE_CHROMIUM_FLAGS. It does so only when the effective user is root and neither
 * QTWEBENGINE_DISABLE_SANDBOX nor a no-sandbox switch in the variable already turns the sandbox
 * off. engineSandboxChoice takes its inputs as arguments, and applyEngineSandboxChoice reads them
 * from the process.
 */
#include "widgets/WidgetEngineSandbox.h"

#include "widgets/EngineSwitches.h"

#include <QLoggingCategory>

#include <algorithm>

#include <unistd.h>

namespace tavlora {

Q_LOGGING_CATEGORY(lcEngineSandbox, "tavlora.engine", QtInfoMsg)

namespace {
const QByteArray noSandbox = QByteArrayLiteral("no-sandbox");
}

EngineSandboxChoice engineSandboxChoice(uid_t effectiveUser, const QByteArray &chromiumFlags, bool sandboxVariableSet)
{
    if (effectiveUser != 0)
        return {};
    const QList<EngineSwitch> switches = readEngineSwitches(chromiumFlags);
    // The switch is matched by the name readEngineSwitches gives it, so any value attached to it
    // does not matter.
    const bool userTurnedOff = sandboxVariableSet || std::any_of(switches.cbegin(), switches.cend(), [](const EngineSwitch &s) {
                                   return s.name == noSandbox;
                               });
    if (userTurnedOff)
        return {};
    return {true, QStringLiteral("The web engine's sandbox is off because Tavlora runs as root; "
                                 "each widget's request policy still applies.")};
}

void applyEngineSandboxChoice()
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const EngineSandboxChoice choice =
        engineSandboxChoice(geteuid(), flags, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!choice.addNoSandbox)
        return;
    // The flags are parsed, extended and written back, so the user's switches are kept alongside
    // the added one.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", writeEngineSwitches(readEngineSwitches(flags) << EngineSwitch{noSandbox, {}}));
    qCInfo(lcEngineSandbox).noquote() << choice.logLine;
}

} // namespace tavlora
