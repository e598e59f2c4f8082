#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavlora {

// Whether the web engine draws in software: "--disable-gpu" among the
// engine's flags or the program's arguments.
bool webEngineRendersInSoftware(const QByteArray &chromiumFlags, const QStringList &arguments);

// Whether an OpenGL renderer string names a software rasteriser.
bool isSoftwareRenderer(const QString &renderer);

// How web views are drawn, and why.
struct WebViewRenderingChoice {
    bool software = false;        // the path chosen
    bool setQuickBackend = false;   // set QT_QUICK_BACKEND=software
    bool addDisableGpu = false;     // add "--disable-gpu" to the engine's flags
    QString reason;                 // the log line

    friend bool operator==(const WebViewRenderingChoice &, const WebViewRenderingChoice &) = default;
};

// What the machine does decides, unless the user already did: a Qt Quick
// back end the user set (`quickBackend`, QT_QUICK_BACKEND) and engine flags
// about the GPU the user gave are kept. `glRenderer` makes an OpenGL
// context and answers its renderer, none when no context could be made;
// it is asked only when the user left the choice open.
WebViewRenderingChoice webViewRenderingFor(const QByteArray &quickBackend, const QByteArray &chromiumFlags,
                                           const QStringList &arguments,
                                           const std::function<std::optional<QString>()> &glRenderer);

// The renderer of an offscreen OpenGL context made now; none without one.
// Needs the application.
std::optional<QString> probeGlRenderer();

// Call once the application exists and before the web engine starts: web
// views are drawn in software where OpenGL is itself drawn in software or
// missing (the engine's GPU process fails there, and the OpenGL back end
// of Qt Quick often shows no frame of a view shown after being hidden
// until the window is resized). Logs the path and why.
WebViewRenderingChoice chooseWebViewRendering(const QStringList &arguments);

} // namespace tavlora
