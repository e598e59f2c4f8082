#include "widgets/ui/WidgetWebPage.h"

#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetNavigation.h"
#include "widgets/WidgetResources.h"
#include "widgets/network/WidgetNetworkLog.h"

#include <QAuthenticator>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace tavlora {

namespace {

// The category the engine uses for page consoles, here from info up, so
// console.log reaches the log as warnings and errors do.
Q_LOGGING_CATEGORY(lcWidgetConsole, "js", QtInfoMsg)

} // namespace

WidgetMessageEndpoint::WidgetMessageEndpoint(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
}

void WidgetMessageEndpoint::postMessage(const QJsonValue &body)
{
    if (m_receiver)
        m_receiver(body);
}

void WidgetMessageEndpoint::resync()
{
    m_listening = true;
    if (m_state)
        send(nullptr);
}

void WidgetMessageEndpoint::pushState(const WidgetStateText &state)
{
    // Until its relay listens, the document only keeps the last state.
    std::optional<WidgetStateText> held = std::exchange(m_state, state);
    if (m_listening)
        send(held ? &*held : nullptr);
}

void WidgetMessageEndpoint::send(const WidgetStateText *base)
{
    QJsonObject changes{{QStringLiteral("number"), m_number + 1},
                        {QStringLiteral("state"), widgetStateChanges(base, *m_state)}};
    if (base)
        changes.insert(QStringLiteral("base"), m_number);
    m_number += 1;
    Q_EMIT stateChanges(changes);
}

void WidgetMessageEndpoint::clearState()
{
    // The document that is leaving needs nothing more; the next one asks
    // when its relay starts.
    m_state.reset();
    m_listening = false;
}

WidgetWebPage::WidgetWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_console(widgetConsoleLimits, m_ownScheduler, [this](qint64 leftOut) {
        qCWarning(lcWidgetConsole).noquote()
            << m_console.line(QStringLiteral("[%1] %2 more console lines in the last %3 seconds were not written")
                                  .arg(m_logName)
                                  .arg(leftOut)
                                  .arg(widgetConsoleLimits.windowMs / 1000));
    })
{
    // The engine refuses the certificate and the page only sees its request
    // fail ("Failed to fetch"): the log names the widget, the host and why.
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError &error) {
        // A page may ask for such an origin in a loop: bounded and escaped as
        // its console is.
        if (m_console.admit())
            qCWarning(lcWidgetNetwork).noquote()
                << m_console.line(widgetCertificateLine(m_logName, error.url(), error.description()));
    });
    // Every request is answered at once, so none waits on a prompt that
    // never comes.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    // The engine's only proxy is the network gate, which asks each page for
    // its pass; without one the authenticator stays empty and the request
    // fails.
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &) {
                if (!m_networkPass)
                    return;
                authenticator->setUser(m_networkPass->user);
                authenticator->setPassword(m_networkPass->password);
            });

    // Some targets (about:blank) commit without asking acceptNavigationRequest:
    // a document outside the package is refused after the fact by going back
    // to the widget's own document. The page's history.pushState stays inside
    // the package and is left alone.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (url.scheme() == QLatin1String(widgetScheme) && url.host() == QLatin1String(widgetHost)) {
            if (allowsWidgetNavigation(url, true))
                m_lastDocument = url;
            return;
        }
        Q_EMIT navigationRefused(url);
        if (m_lastDocument.isValid())
            QMetaObject::invokeMethod(this, [this] { load(m_lastDocument); }, Qt::QueuedConnection);
        else
            triggerAction(Stop);
    });
}

bool WidgetWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!allowsWidgetNavigation(url, isMainFrame)) {
        Q_EMIT navigationRefused(url);
        return false;
    }
    Q_EMIT widgetNavigationAccepted(url);
    return true;
}

QWebEnginePage *WidgetWebPage::createWindow(WebWindowType type)
{
    return nullptr;
}

void WidgetWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                             const QString &source)
{
    if (!m_console.admit())
        return;
    const QString text = m_console.line(widgetConsoleLine(m_logName, message, source, line));
    switch (level) {
    case InfoMessageLevel:
        qCInfo(lcWidgetConsole).noquote() << text;
        break;
    case WarningMessageLevel:
        qCWarning(lcWidgetConsole).noquote() << text;
        break;
    case ErrorMessageLevel:
        qCCritical(lcWidgetConsole).noquote() << text;
        break;
    }
}

QString widgetCertificateLine(const QString &widget, const QUrl &url, const QString &reason)
{
    const QString host = url.port() < 0 ? url.host() : url.host() + u':' + QString::number(url.port());
    return QStringLiteral("[%1] %2 sent a certificate the engine does not trust: %3").arg(widget, host, reason);
}

QString widgetConsoleLine(const QString &widget, const QString &message, const QString &source, int line)
{
    const QUrl url(source);
    const bool own = url.scheme() == QLatin1String(widgetScheme) && url.host() == QLatin1String(widgetHost);
    const QString file = own ? url.path().mid(1) : source;
    QString text = QStringLiteral("[") + widget + QStringLiteral("] ") + message;
    if (!file.isEmpty())
        text += QStringLiteral(" (") + file + u':' + QString::number(line) + u')';
    return text;
}

namespace {

// The event that carries a posted body, as JSON text, from the page's world
// to the relay.
constexpr char messageEvent[] = "vorn-widget-message";
// The event that carries a state, as JSON text, from the relay to the page's
// world.
constexpr char stateEvent[] = "vorn-widget-state";
// The event that carries the relay's own answers (to commands it did not
// pass on), as a JSON array, to the page's world.
constexpr char repliesEvent[] = "vorn-widget-replies";

QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each script of ours is a file of the widget scripts resource holding one
// function expression.
QString scriptFile(const QString &name)
{
    return resourceText(QStringLiteral(":/widgets/scripts/") + name);
}

// The names and numbers the host and the scripts share, and the texts the
// relay answers with.
QJsonObject scriptConfiguration()
{
    return {{QStringLiteral("messageEvent"), QLatin1String(messageEvent)},
            {QStringLiteral("stateEvent"), QLatin1String(stateEvent)},
            {QStringLiteral("repliesEvent"), QLatin1String(repliesEvent)},
            {QStringLiteral("messagesPerSecond"), WidgetCoordinator::messagesPerSecond},
            {QStringLiteral("depthLimit"), widgetMessageDepthLimit},
            {QStringLiteral("droppedMessage"), WidgetCoordinator::droppedMessage},
            {QStringLiteral("tooDeepMessage"), WidgetCoordinator::tooDeepMessage},
            {QStringLiteral("collectionIntervalMs"), widgetCollectionIntervalMs},
            {QStringLiteral("collectionBufferBytes"), double(widgetCollectionBufferBytes)}};
}

void addScript(QWebEnginePage &page, const QString &name, const QString &source, quint32 world, bool subFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(subFrames);
    page.scripts().insert(script);
}

} // namespace

QString widgetScriptCall(const QString &function, const QJsonObject &config, const QStringList &arguments)
{
    const QStringList all = QStringList{QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))}
                            + arguments;
    return function.trimmed() + u'(' + all.join(QStringLiteral(", ")) + QStringLiteral(");\n");
}

QString widgetIsolationScript()
{
    // Tests of the network gate alone leave WebRTC in the page.
    const bool keepWebRtc = qEnvironmentVariableIsSet("TAVLORA_TEST_KEEP_WEBRTC");
    return widgetScriptCall(scriptFile(QStringLiteral("isolation.js")),
                            {{QStringLiteral("keepWebRtc"), keepWebRtc}});
}

QString widgetCollectionScript()
{
    return widgetScriptCall(scriptFile(QStringLiteral("collect.js")), scriptConfiguration());
}

QString widgetMessageRelayScript()
{
    return widgetScriptCall(scriptFile(QStringLiteral("relay.js")), scriptConfiguration(),
                            {scriptFile(QStringLiteral("collect.js")).trimmed()});
}

QString widgetMessageShimScript()
{
    return widgetScriptCall(scriptFile(QStringLiteral("shim.js")), scriptConfiguration());
}

QString widgetGatePassScript()
{
    return widgetScriptCall(scriptFile(QStringLiteral("gate-pass.js")),
                            {{QStringLiteral("url"), gatePassCheckUrl().toString()}});
}

void installWidgetGatePassScript(QWebEnginePage &page)
{
    // Before every other script of ours, in a world the page cannot reach.
    addScript(page, QStringLiteral("vorn-gate-pass"), widgetGatePassScript(), widgetChannelWorld, false);
}

void addWidgetDocumentScript(QWebEnginePage &page, const QString &name, const QString &source)
{
    addScript(page, name, source, QWebEngineScript::MainWorld, false);
}

void attachWidgetChannel(QWebEnginePage &page, QWebChannel &channel, WidgetMessageEndpoint &endpoint)
{
    // Negative: each change is sent when it happens (to a page still busy
    // with the last one, right after it).
    channel.setPropertyUpdateInterval(-1);
    channel.registerObject(QStringLiteral("vorn"), &endpoint);
    page.setWebChannel(&channel, widgetChannelWorld);
}

void installWidgetScripts(QWebEnginePage &page, const QString &sdkSource)
{
    addScript(page, QStringLiteral("vorn-isolation"), widgetIsolationScript(), QWebEngineScript::MainWorld, true);
    // The channel's client first, in the relay's world only.
    addScript(page, QStringLiteral("vorn-channel-client"), resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")),
              widgetChannelWorld, false);
    addScript(page, QStringLiteral("vorn-message-relay"), widgetMessageRelayScript(), widgetChannelWorld, false);
    addWidgetDocumentScript(page, QStringLiteral("vorn-message-handler"), widgetMessageShimScript());
    if (!sdkSource.isEmpty())
        addWidgetDocumentScript(page, QStringLiteral("vorn-sdk"), sdkSource);
}

} // namespace tavlora
