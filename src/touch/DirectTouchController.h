#pragma once

#include "model/Models.h"
#include "platform/Clock.h"
#include "platform/CommandRunner.h"
#include "platform/HidDeviceBackend.h"
#include "touch/DirectTouchStore.h"
#include "touch/EdgeHIDReader.h"
#include "touch/GestureMachine.h"
#include "touch/LegacyDriver.h"
#include "touch/TouchFeedback.h"
#include "touch/TouchLog.h"
#include "touch/TouchSample.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

// Who runs this process, for the permission line of the touch log.
struct TouchProcessInfo {
    QString applicationPath;
    QString bundleID;                    // "unknown" in the log when empty
    bool accessibilityTrusted = true;    // X11 lets any client post synthetic input

    static TouchProcessInfo current();
};

// Where decoded samples go, and how a gesture in progress is cancelled.
struct TouchSampleHandler {
    std::function<void(const TouchSample &)> receive;
    std::function<void()> cancelGesture;
};

// The one object of direct touch: starts and stops reading the touch
// controller (retrying while another process still holds it), reports what
// happens in one status line, pauses the legacy touch driver while direct
// touch runs and writes the touch log. Main thread only.
class DirectTouchController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool inputMonitoringDenied READ inputMonitoringDenied NOTIFY inputMonitoringDeniedChanged)
    Q_PROPERTY(int pageIndicatorRevision READ pageIndicatorRevision NOTIFY pageIndicatorRevisionChanged)

public:
    using Feedback = TouchFeedback;

    static constexpr qint64 retryDelayMs = 250;
    static constexpr int lastRetriedAttempt = 7;   // 8 retries, 9 opens in all

    static inline const QString startingText = QStringLiteral("Starting…");
    static inline const QString switchingText = QStringLiteral("Switching from mouse mode to direct touch…");
    static inline const QString busyText = QStringLiteral("Another app is using the touchscreen");
    static inline const QString deniedText =
        QStringLiteral("Mouse fallback · the udev rule does not grant this copy of Tavlora direct touch access");
    static inline const QString waitingText = QStringLiteral("Waiting for the Edge’s USB connection");
    static inline const QString connectedText = QStringLiteral("Direct touch connected");
    static inline const QString standardText = QStringLiteral("Standard mouse mode");

    struct Dependencies {
        DirectTouchStore *store = nullptr;
        std::unique_ptr<HidDeviceBackend> hid;
        std::unique_ptr<CommandRunner> runner;
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        QString legacyLabel;
        TouchProcessInfo process;
    };

    // The Linux HID backend, systemctl through QProcess, the legacy label
    // from the host settings and this process's details.
    static Dependencies systemDependencies(DirectTouchStore &store, const Clock &clock, Scheduler &scheduler);

    explicit DirectTouchController(Dependencies dependencies, QObject *parent = nullptr);
    ~DirectTouchController() override;

    void start();
    void stop();
    void refreshMode();

    void setSampleHandler(TouchSampleHandler handler) { m_handler = std::move(handler); }
    // Samples go to the gesture machine, whose feedback, page-indicator
    // revision and dragged widget the controller publishes.
    void attachGestures(GestureMachine *machine);

    QString status() const { return m_status; }
    bool inputMonitoringDenied() const { return m_inputMonitoringDenied; }
    bool isRunning() const { return m_running; }
    bool isStarting() const { return m_starting; }
    int startGeneration() const { return m_startGeneration; }
    bool suspendedLegacyDriver() const { return m_legacy.suspended(); }
    QString legacyLabel() const { return m_legacyLabel; }

    // From the attached gesture machine; empty without one.
    std::optional<Feedback> feedback() const;
    int pageIndicatorRevision() const;
    std::optional<WidgetKind> draggingWidget() const;

    void log(const QString &message) const { m_log.append(message); }
    // Waits until every logged line is in the touch log.
    void flushLog() const { m_log.flush(); }

Q_SIGNALS:
    void statusChanged();
    void inputMonitoringDeniedChanged();
    void feedbackChanged();
    void pageIndicatorRevisionChanged();
    void draggingWidgetChanged();

private:
    void attemptStart(int generation, int attempt);
    void connectionChanged(bool connected);
    void seizeFailed(qint32 code);
    void cancelGesture();
    void setStatus(const QString &status);
    void setInputMonitoringDenied(bool denied);
    QString permissionLine() const;

    DirectTouchStore &m_store;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<CommandRunner> m_runner;
    TouchProcessInfo m_process;
    QString m_legacyLabel;
    TouchLog m_log;
    LegacyDriver m_legacy;
    EdgeHIDReader m_reader;
    TouchSampleHandler m_handler;
    QPointer<GestureMachine> m_gestures;

    QString m_status = startingText;
    bool m_inputMonitoringDenied = false;
    bool m_running = false;
    bool m_starting = false;
    int m_startGeneration = 0;
};

} // namespace tavlora
