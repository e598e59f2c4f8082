#pragma once

#include <QByteArray>
#include <QStringList>

namespace tavlora {

// Whether the web engine draws in software: "--disable-gpu" among the
// engine's flags or the program's arguments.
bool webEngineRendersInSoftware(const QByteArray &chromiumFlags, const QStringList &arguments);

// Call before the application exists. When the web engine draws in
// software, web views are drawn with Qt Quick's software back end: through
// the OpenGL back end, views shown after being hidden (a page change, a
// reload) often never show their frames until the window is resized. A
// back end the user chose (QT_QUICK_BACKEND) is kept.
void chooseWebViewRendering(int argc, char **argv);

} // namespace tavlora
