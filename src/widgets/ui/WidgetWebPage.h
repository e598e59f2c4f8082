#pragma once

#include "platform/BoundedLog.h"
#include "platform/Clock.h"
#include "widgets/WidgetNetworkGate.h"
#include "widgets/WidgetStateText.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>
#include <optional>

class QWebChannel;
class QWebEngineProfile;

namespace tavlora {

// The one object a widget page can reach through the web channel. Its
// method postMessage hands a posted body to the host. States go the other
// way as changes: each push sends, as one message on the open channel, only
// the members that differ from the state the page already holds, and the
// relay puts the whole object together again. The page gets the pushes in
// order and always ends with the last; a page whose relay starts (a new or
// reloaded document) or loses track asks for the whole state with resync.
class WidgetMessageEndpoint : public QObject {
    Q_OBJECT

public:
    using Receiver = std::function<void(const QJsonValue &body)>;

    explicit WidgetMessageEndpoint(Receiver receiver, QObject *parent = nullptr);

    Q_INVOKABLE void postMessage(const QJsonValue &body);
    // The relay holds nothing (it just started) or lost track of what it
    // holds: the whole current state, if there is one, goes again.
    Q_INVOKABLE void resync();

    // Hands a state to the page's Vorn._update.
    void pushState(const WidgetStateText &state);
    // A new document starts: it gets none of the states pushed before.
    void clearState();

Q_SIGNALS:
    // {"number": n, "base": the number of the state the changes apply to
    // (none: they make the whole state), "state": widgetStateChanges(...)}.
    void stateChanges(const QJsonObject &changes);

private:
    void send(const WidgetStateText *base);

    Receiver m_receiver;
    std::optional<WidgetStateText> m_state;   // the last state of this document
    bool m_listening = false;                 // its relay asked for the state
    double m_number = 0;                      // of the last changes sent
};

// A widget's page: navigates only to its own HTML documents in the main
// frame, never opens another window, and refuses at once every permission
// (camera, microphone, screen, location, notifications, mouse lock), full
// screen, protocol handlers and file system access.
class WidgetWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    WidgetWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Names the widget in the lines its console writes to the log, and in
    // those about certificates the engine does not trust.
    void setLogName(const QString &name) { m_logName = name; }
    // Where the console's windows end (widgetConsoleLimits); before the
    // first console message.
    void setScheduler(Scheduler &scheduler) { m_console.setScheduler(scheduler); }
    const BoundedLog &consoleLog() const { return m_console; }
    // What the page answers the network gate's challenge with; without a
    // pass, nothing the page sends gets through the gate.
    void setNetworkPass(const WidgetNetworkGate::Pass &pass) { m_networkPass = pass; }

Q_SIGNALS:
    // A main-frame navigation to a widget document is about to start.
    void widgetNavigationAccepted(const QUrl &url);
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    // Every console message, console.log included, goes to the log under
    // the category "js", as one line that names the widget, escaped and cut,
    // within widgetConsoleLimits; the engine's own default keeps back all
    // but warnings and errors.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    QUrl m_lastDocument;   // the last of the widget's own documents shown
    QString m_logName;
    std::optional<WidgetNetworkGate::Pass> m_networkPass;
    QtScheduler m_ownScheduler;
    BoundedLog m_console;
};

// What one page's console may write to the log: at most 100 lines of 500
// characters a minute (some 50 kB), whatever it logs; a line at the end of
// the minute counts those left out.
inline constexpr BoundedLog::Limits widgetConsoleLimits{100, 60'000, 500};

// One console message as a line of the log: "[widget] message (file:line)",
// the file as the package path it was served from; the page's console log
// escapes and cuts it.
QString widgetConsoleLine(const QString &widget, const QString &message, const QString &source, int line);

// A certificate the engine does not trust, as the log shows it: "[widget]
// host:port sent a certificate the engine does not trust: reason".
QString widgetCertificateLine(const QString &widget, const QUrl &url, const QString &reason);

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

// Our scripts are files (widgets/ui/scripts/*.js, built in as a resource),
// each one function expression. This is one as the engine gets it: called
// with `config`, written as JSON, then with `arguments`, each a script's
// text.
QString widgetScriptCall(const QString &function, const QJsonObject &config, const QStringList &arguments = {});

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
// budget and depth limit (answering a command it drops itself), applies the
// state changes the object sends to the state it holds and hands the whole
// state to the page's world as one JSON text, and collects the page's
// garbage every widgetCollectionIntervalMs.
QString widgetMessageRelayScript();

// In the page's world: window.webkit.messageHandlers.vorn.postMessage, which
// copies the body and hands it to the relay, and the receiver that parses
// each state the relay hands over, once, and calls Vorn._update with it;
// nothing of the channel is visible by name.
QString widgetMessageShimScript();

// Puts the endpoint on the channel under the name the relay uses and the
// channel into the page's channel world. State updates leave at once rather
// than batched on a timer, so they keep their order with the scripts the
// host runs around them (command replies).
void attachWidgetChannel(QWebEnginePage &page, QWebChannel &channel, WidgetMessageEndpoint &endpoint);

// Adds the isolation script (every frame), then, at document creation in
// the main frame only, the channel's client and the relay, the shim and the
// SDK script. The SDK
// comes last so that it can post at once; an empty SDK text adds none.
void installWidgetScripts(QWebEnginePage &page, const QString &sdkSource);

// For a widget with the network permission, before installWidgetScripts: has
// each document ask the network gate for its pass before the page's own
// scripts run, at gatePassCheckUrl(), which the widget's request filter lets
// through and the gate refuses.
void installWidgetGatePassScript(QWebEnginePage &page);

// Adds a script that runs at document creation in the page's main world,
// main frame only, after the scripts added before it.
void addWidgetDocumentScript(QWebEnginePage &page, const QString &name, const QString &source);

} // namespace tavlora
