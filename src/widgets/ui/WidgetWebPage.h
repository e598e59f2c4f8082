#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>

class QWebChannel;
class QWebEngineProfile;

namespace tavlora {

// The one object a widget page can reach through the web channel. Its only
// method hands a posted body to the host. Its two read-only properties carry
// the page's state the other way: one message on the open channel per push
// instead of a new script for the engine to compile each time. The page gets
// the pushes in order (a burst may arrive as fewer of them) and always ends
// with the last; a page whose channel connects late reads the current state
// when it does.
class WidgetMessageEndpoint : public QObject {
    Q_OBJECT
    // The state as JSON text; empty until the first push to this document.
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // Grows with every push and every new document, so the page skips a
    // state it has already had or one meant for the document before it.
    Q_PROPERTY(double stateNumber READ stateNumber NOTIFY stateChanged)

public:
    using Receiver = std::function<void(const QJsonValue &body)>;

    explicit WidgetMessageEndpoint(Receiver receiver, QObject *parent = nullptr);

    Q_INVOKABLE void postMessage(const QJsonValue &body);

    // Hands a state to the page's Vorn._update.
    void pushState(const QByteArray &stateJson);
    // A new document starts: it gets none of the states pushed before.
    void clearState();

    QString state() const { return m_state; }
    double stateNumber() const { return m_stateNumber; }

Q_SIGNALS:
    void stateChanged();

private:
    Receiver m_receiver;
    QString m_state;
    double m_stateNumber = 0;
};

// A widget's page: navigates only to its own HTML documents in the main
// frame, never opens another window, and refuses at once every permission
// (camera, microphone, screen, location, notifications, mouse lock), full
// screen, protocol handlers and file system access.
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

private:
    QUrl m_lastDocument;   // the last of the widget's own documents shown
};

// The web channel lives in this isolated world: the page's own scripts
// cannot reach its transport or the object it exposes, only the relay below.
inline constexpr quint32 widgetChannelWorld = QWebEngineScript::ApplicationWorld;

// The deepest nesting of a posted body that the relay passes on: the
// channel wraps it in two more levels and refuses anything past 1024.
inline constexpr int widgetMessageDepthLimit = 1000;

// How often the relay has the engine collect the page's garbage. A widget
// page updated every second leaves its discarded DOM and events to a
// collection that the engine starts only once the heap is far larger
// (hundreds of MB across a dashboard after an hour).
inline constexpr int widgetCollectionIntervalMs = 60'000;
// The size of the buffer that has the engine collect: past its limit for
// memory outside the heap.
inline constexpr qint64 widgetCollectionBufferBytes = qint64(256) << 20;

// A statement that has the engine run a full collection of the heap it runs
// in, soon; offers no function to any script.
QString widgetCollectionScript();

// Runs in every frame before the page's scripts: takes WebRTC (whose
// traffic no request interceptor sees), WebTransport and shared workers out
// of the page and out of every frame it adds, before the page can reach
// one, and answers location requests with a denial (the engine never asks).
QString widgetIsolationScript();

// In the channel's world: forwards what the page posts to the exposed
// object, in order, once the channel is up, within the page's message
// budget and depth limit (answering a command it drops itself), hands each new state the
// object carries to the page's world, and collects the page's garbage every
// widgetCollectionIntervalMs.
QString widgetMessageRelayScript();

// In the page's world: window.webkit.messageHandlers.vorn.postMessage, which
// copies the body and hands it to the relay, and the receiver that calls
// Vorn._update with each state the relay hands over; nothing of the channel
// is visible by name.
QString widgetMessageShimScript();

// Puts the endpoint on the channel under the name the relay uses and the
// channel into the page's channel world. State updates leave at once rather
// than batched on a timer, so they keep their order with the scripts the
// host runs around them (command replies).
void attachWidgetChannel(QWebEnginePage &page, QWebChannel &channel, WidgetMessageEndpoint &endpoint);

// Adds the isolation script (every frame), then, at document creation in
// the main frame only, the relay, the shim and the SDK script. The SDK
// comes last so that it can post at once; an empty SDK text adds none.
void installWidgetScripts(QWebEnginePage &page, const QString &sdkSource);

// Adds a script that runs at document creation in the page's main world,
// main frame only, after the scripts added before it.
void addWidgetDocumentScript(QWebEnginePage &page, const QString &name, const QString &source);

} // namespace tavlora
