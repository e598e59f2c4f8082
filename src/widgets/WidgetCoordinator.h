#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"
#include "touch/TouchRegion.h"
#include "widgets/MessageBudget.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetMessage.h"
#include "widgets/WidgetStateText.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tavlora {

// What the application offers every widget page: its state, the
// integration commands and the application's own actions. `changed` asks
// every shown widget to push its state again (from the event loop).
class WidgetServices : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(Result<void>)>;

    using QObject::QObject;

    // The state object of one widget instance (without "touchMode").
    virtual QJsonObject snapshot(const WidgetManifest &manifest, const QString &instanceKey) = 0;
    // The state of one push: the snapshot with "touchMode" added.
    virtual WidgetStateText state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode);
    // Its bytes: keys sorted at every level, no whitespace.
    QByteArray stateBytes(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode)
    {
        return widgetStateJson(state(manifest, instanceKey, touchMode));
    }
    // The permission an integration command needs; empty for any other name.
    virtual QString integrationPermission(const QString &method) const = 0;
    // Runs an integration command; `done` runs later, on the main thread.
    virtual void performIntegration(const QString &method, const QJsonObject &arguments,
                                    const QString &instanceKey, Completion done) = 0;
    // Runs one of the application's own widget actions.
    virtual Result<void> performAction(const QString &method, const QJsonObject &arguments,
                                       const WidgetManifest &manifest, const QString &instanceKey) = 0;
    // The preferences' direct-touch switch.
    virtual bool directTouchEnabled() const = 0;

    // Messages all widget pages together may have handled per second.
    static constexpr int allWidgetsPerSecond = 1000;
    // The budget every widget of these services shares.
    MessageBudget &allWidgetsBudget() { return m_allWidgetsBudget; }

Q_SIGNALS:
    void changed();

private:
    MessageBudget m_allWidgetsBudget{allWidgetsPerSecond};
};

// The loaded page, as the coordinator calls it.
class WidgetPageHandle {
public:
    virtual ~WidgetPageHandle() = default;
    // Evaluates a script in the page; its result and errors are ignored.
    virtual void runScript(const QString &script) = 0;
    // Hands the page its new state.
    virtual void pushState(const WidgetStateText &state) = 0;
    // Direct touch is on and the page's window is on the touch display.
    virtual bool touchMode() const = 0;
};

// The page side of one web widget: accepts the page's messages, routes its
// commands, answers them and pushes the state whenever it changed.
class WidgetCoordinator : public QObject {
    Q_OBJECT

public:
    // Messages a page may have handled per second; the rest are dropped.
    static constexpr int messagesPerSecond = 200;
    // A page's first messages of each second pass even when all widgets
    // together are past their budget, so a quiet widget keeps working
    // beside any number of flooding ones.
    static constexpr int quietShare = 20;
    static inline const QString droppedMessage = QStringLiteral("Too many messages; this command was dropped");
    // The answer to a command nested deeper than the channel carries.
    static inline const QString tooDeepMessage = QStringLiteral("Command is nested too deeply");

    // `clock` times the message budget; the system clock when none.
    WidgetCoordinator(WidgetManifest manifest, QString instanceKey, WidgetServices &services,
                      QObject *parent = nullptr, const Clock *clock = nullptr);

    // The page to call; nullptr once it is gone (replies and pushes are
    // then skipped).
    void attachPage(WidgetPageHandle *page);

    // One posted message, with where it came from.
    void receive(const QJsonValue &body, bool mainFrame, const QUrl &frameUrl);

    // A navigation started: no pushes until the page is ready again.
    void navigationStarted();
    // The page finished loading.
    void loadFinished();
    // Pushes the state unless it equals the last one sent.
    void publish();
    // A page that is not on screen gets no pushes, so its state is not read
    // either; when it shows again it gets one push of the current state.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    bool isReady() const { return m_ready; }
    const QList<WidgetControl> &controls() const { return m_controls; }
    const QString &instanceKey() const { return m_instanceKey; }
    // Messages handled, and dropped for being past a budget.
    qint64 admittedMessages() const { return m_budget.admitted() - m_droppedShared; }
    qint64 droppedMessages() const { return m_budget.dropped() + m_droppedShared; }
    const WidgetManifest &manifest() const { return m_manifest; }

    // The state bytes of a push: keys sorted at every level, no whitespace.
    static QByteArray serialise(const QJsonObject &state);

Q_SIGNALS:
    void controlsChanged();

private:
    bool admit();
    void answerDropped(const QJsonValue &body);
    void runCommand(const WidgetMessage &message);
    void finishCommand(qint64 id, const Result<void> &outcome);

    WidgetManifest m_manifest;
    QString m_instanceKey;
    WidgetServices &m_services;
    SystemClock m_systemClock;
    const Clock &m_clock;
    MessageBudget m_budget{messagesPerSecond};
    qint64 m_droppedShared = 0;
    QList<qint64> m_droppedCommands;   // answered together on the next turn
    WidgetPageHandle *m_page = nullptr;
    bool m_ready = false;
    bool m_publishQueued = false;
    bool m_paused = false;
    std::optional<WidgetStateText> m_lastSnapshot;
    QList<WidgetControl> m_controls;
};

// The touch regions of a page's controls, offset by the widget's origin in
// its surface; each region's action reports the tap to the page.
QList<TouchRegion> webControlRegions(const QString &instanceKey, const QList<WidgetControl> &controls,
                                     QPointF origin, const std::function<void(qint64)> &activate);

} // namespace tavlora
