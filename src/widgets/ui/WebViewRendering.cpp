/*
 * Decides whether web views draw in software or with the GPU, and applies that choice through
 * environment variables before Qt Quick and the engine read them. webViewRenderingFor makes the
 * decision without side effects. An explicit --disable-gpu wins first, then any GPU switches the
 * user gave, then an OpenGL probe whose renderer name is checked for a software rasteriser.
 * chooseWebViewRendering reads the environment, runs the real probe, sets QT_QUICK_BACKEND and
 * QTWEBENGINE_CHROMIUM_FLAGS as decided, and logs the reason.
 */
#include "widgets/ui/WebViewRendering.h"

#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

namespace tavlora {

// Info is enabled by default, so the chosen path is logged without extra configuration.
Q_LOGGING_CATEGORY(lcRendering, "tavlora.rendering", QtInfoMsg)

namespace {

QList<QByteArray> flagList(const QByteArray &chromiumFlags)
{
    // simplified collapses runs of whitespace, so splitting at single spaces gives one flag per
    // word; no flags give one empty entry, which matches nothing.
    return chromiumFlags.simplified().split(' ');
}

// Engine switches that pick the GPU path the user wants.
bool userChoseEngineGpu(const QByteArray &chromiumFlags, const QStringList &arguments)
{
    static const QStringList names = {QStringLiteral("--use-gl"), QStringLiteral("--use-angle"),
                                      QStringLiteral("--ignore-gpu-blocklist"),
                                      QStringLiteral("--enable-gpu-rasterization"),
                                      QStringLiteral("--disable-gpu-compositing")};
    QStringList given = arguments;
    for (const QByteArray &flag : flagList(chromiumFlags))
        given << QString::fromLatin1(flag);
    for (const QString &flag : std::as_const(given)) {
        for (const QString &name : names) {
            // Matches a bare switch or one with a value, such as "--use-gl=egl", but not a longer
            // name that merely starts the same way.
            if (flag == name || flag.startsWith(name + QLatin1Char('=')))
                return true;
        }
    }
    return false;
}

} // namespace

bool webEngineRendersInSoftware(const QByteArray &chromiumFlags, const QStringList &arguments)
{
    // Only the exact switch counts; "--disable-gpu-compositing" does not.
    if (flagList(chromiumFlags).contains("--disable-gpu"))
        return true;
    return arguments.contains(QStringLiteral("--disable-gpu"));
}

bool isSoftwareRenderer(const QString &renderer)
{
    // Matches a case-insensitive substring anywhere in the renderer name, so "LLVMPIPE (…)"
    // counts.
    static const QRegularExpression software(QStringLiteral("llvmpipe|softpipe|swrast|swiftshader|software"),
                                             QRegularExpression::CaseInsensitiveOption);
    return software.match(renderer).hasMatch();
}

WebViewRenderingChoice webViewRenderingFor(const QByteArray &quickBackend, const QByteArray &chromiumFlags,
                                           const QStringList &arguments,
                                           const std::function<std::optional<QString>()> &glRenderer)
{
    // A non-empty QT_QUICK_BACKEND is taken as the user's own choice and never overwritten.
    const bool userBackend = !quickBackend.isEmpty();
    WebViewRenderingChoice choice;
    if (webEngineRendersInSoftware(chromiumFlags, arguments)) {
        choice.software = true;
        // The flag is already present, so addDisableGpu stays false; only the Qt Quick back end
        // may still need setting.
        choice.setQuickBackend = !userBackend;
        choice.reason = QStringLiteral("Web views draw in software: --disable-gpu was given.");
        return choice;
    }
    if (userChoseEngineGpu(chromiumFlags, arguments)) {
        // Nothing is added or set here. The result reports software only when the user's own back
        // end is "software", and the probe is skipped.
        choice.software = quickBackend == "software";
        choice.reason = QStringLiteral("Web views draw as the given engine flags say.");
        return choice;
    }
    // The probe runs only when neither earlier branch returned.
    const std::optional<QString> renderer = glRenderer();
    if (!renderer || renderer->isEmpty()) {
        choice.software = true;
        choice.reason = QStringLiteral("Web views draw in software: no OpenGL context could be made.");
    } else if (isSoftwareRenderer(*renderer)) {
        choice.software = true;
        choice.reason = QStringLiteral("Web views draw in software: OpenGL itself draws in software (%1).")
                            .arg(*renderer);
    } else {
        choice.reason = QStringLiteral("Web views draw with the GPU (%1).").arg(*renderer);
    }
    // --disable-gpu is added exactly when this branch chose software, keeping the engine and Qt
    // Quick on the same path.
    choice.addDisableGpu = choice.software;
    choice.setQuickBackend = choice.software && !userBackend;
    // A non-software back end the user set is kept even when software is chosen, and the reason
    // says so.
    if (userBackend && quickBackend != "software" && choice.software)
        choice.reason += QStringLiteral(" Qt Quick keeps the back end QT_QUICK_BACKEND names.");
    return choice;
}

std::optional<QString> probeGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    // glGetString can return null, which is treated the same as an empty name.
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString name = renderer ? QString::fromLatin1(renderer) : QString();
    context.doneCurrent();
    // An empty renderer name counts as no context, which sends webViewRenderingFor down the
    // software path.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

WebViewRenderingChoice chooseWebViewRendering(const QStringList &arguments)
{
    // Read once; the same bytes are passed to the decision and then appended to.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const WebViewRenderingChoice choice =
        webViewRenderingFor(qgetenv("QT_QUICK_BACKEND"), flags, arguments, probeGlRenderer);
    // Both are read when first needed: the first Qt Quick window, the
    // engine's start.
    if (choice.setQuickBackend)
        qputenv("QT_QUICK_BACKEND", "software");
    // --disable-gpu is appended after the user's own flags; empty or whitespace-only flags are
    // replaced outright.
    if (choice.addDisableGpu)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed().isEmpty() ? QByteArray("--disable-gpu")
                                                                          : flags + " --disable-gpu");
    // noquote writes the reason without surrounding quotes.
    qCInfo(lcRendering).noquote() << choice.reason;
    return choice;
}

} // namespace tavlora
