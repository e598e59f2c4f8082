#include "widgets/WidgetEngineSandbox.h"

#include <QLoggingCategory>

#include <unistd.h>

namespace tavlora {

Q_LOGGING_CATEGORY(lcEngineSandbox, "tavlora.engine", QtInfoMsg)

namespace {
const QByteArray noSandbox = QByteArrayLiteral("--no-sandbox");
}

EngineSandboxChoice engineSandboxChoice(uid_t effectiveUser, const QByteArray &chromiumFlags,
                                        const QStringList &arguments, bool sandboxVariableSet)
{
    if (effectiveUser != 0)
        return {};
    const bool userTurnedOff = sandboxVariableSet || chromiumFlags.simplified().split(' ').contains(noSandbox)
                               || arguments.contains(QString::fromLatin1(noSandbox));
    if (userTurnedOff)
        return {};
    return {true, QStringLiteral("The web engine's sandbox is off because Tavlora runs as root; "
                                 "each widget's request policy still applies.")};
}

void applyEngineSandboxChoice(const QStringList &arguments)
{
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const EngineSandboxChoice choice = engineSandboxChoice(
        geteuid(), flags, arguments, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!choice.addNoSandbox)
        return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed().isEmpty() ? noSandbox : flags + ' ' + noSandbox);
    qCInfo(lcEngineSandbox).noquote() << choice.logLine;
}

} // namespace tavlora
