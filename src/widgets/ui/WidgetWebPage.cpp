#include "widgets/ui/WidgetWebPage.h"

#include "widgets/WidgetNavigation.h"

#include <QFile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace tavlora {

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

WidgetWebPage::WidgetWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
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

QString widgetMessageShimScript()
{
    // The channel's client library stays private to this function scope.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString client = library.open(QIODevice::ReadOnly) ? QString::fromUtf8(library.readAll()) : QString();
    return QStringLiteral("(function () {\n") + client + QStringLiteral(R"JS(
;
var transport = window.qt && window.qt.webChannelTransport;
var endpoint = null;
var waiting = [];
function copy(body) {
    if (body === undefined) return null;
    try { return JSON.parse(JSON.stringify(body)); } catch (e) { return null; }
}
if (transport && typeof QWebChannel === 'function') {
    new QWebChannel(transport, function (channel) {
        endpoint = channel.objects.vorn;
        var queued = waiting;
        waiting = null;
        queued.forEach(function (body) { endpoint.postMessage(body); });
    });
}
var vorn = Object.freeze({
    postMessage: function (body) {
        var message = copy(body);
        if (waiting) waiting.push(message);
        else if (endpoint) endpoint.postMessage(message);
    }
});
Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ vorn: vorn }) }),
    writable: false, configurable: false, enumerable: false
});
})();
)JS");
}

void addWidgetDocumentScript(QWebEnginePage &page, const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
}

void installWidgetScripts(QWebEnginePage &page, const QString &sdkSource)
{
    addWidgetDocumentScript(page, QStringLiteral("vorn-message-handler"), widgetMessageShimScript());
    if (!sdkSource.isEmpty())
        addWidgetDocumentScript(page, QStringLiteral("vorn-sdk"), sdkSource);
}

} // namespace tavlora
