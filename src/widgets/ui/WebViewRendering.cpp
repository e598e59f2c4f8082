#include "widgets/ui/WebViewRendering.h"

#include <QtGlobal>

namespace tavlora {

bool webEngineRendersInSoftware(const QByteArray &chromiumFlags, const QStringList &arguments)
{
    if (chromiumFlags.simplified().split(' ').contains("--disable-gpu"))
        return true;
    return arguments.contains(QStringLiteral("--disable-gpu"));
}

void chooseWebViewRendering(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        return;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (webEngineRendersInSoftware(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), arguments))
        qputenv("QT_QUICK_BACKEND", "software");
}

} // namespace tavlora
