#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace tavlora {

// The one object a widget page can reach through the web channel. Its only
// method hands a posted body to the host.
class WidgetMessageEndpoint : public QObject {
    Q_OBJECT

public:
    using Receiver = std::function<void(const QJsonValue &body)>;

    explicit WidgetMessageEndpoint(Receiver receiver, QObject *parent = nullptr);

    Q_INVOKABLE void postMessage(const QJsonValue &body);

private:
    Receiver m_receiver;
};

// A widget's page: navigates only to its own HTML documents in the main
// frame and never opens another window.
class WidgetWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    WidgetWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

Q_SIGNALS:
    // A main-frame navigation to a widget document is about to start.
    void widgetNavigationAccepted(const QUrl &url);
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};

// The script that gives a page window.webkit.messageHandlers.vorn.postMessage
// over the web channel and nothing else of the channel by name. Bodies are
// copied when posted and delivered in order once the channel is up.
QString widgetMessageShimScript();

// Adds the shim and the SDK script to a page: at document creation, in the
// main world, in the main frame only. The SDK comes second so that it can
// post at once; an empty SDK text adds only the shim.
void installWidgetScripts(QWebEnginePage &page, const QString &sdkSource);

// Adds a script that runs at document creation in the page's main world,
// main frame only, after the scripts added before it.
void addWidgetDocumentScript(QWebEnginePage &page, const QString &name, const QString &source);

} // namespace tavlora
