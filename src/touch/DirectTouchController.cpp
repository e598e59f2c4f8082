/*
 * Runs direct touch: it builds the system dependencies, hands the reader's sample, connection and
 * seize-failure callbacks to the controller behind a QPointer guard, and starts by suspending the
 * legacy driver and opening the reader. While another process holds the device, the open is
 * retried every 250 ms. Each start, stop or seize failure increments m_startGeneration, so a retry
 * scheduled by an earlier run finds a stale generation and returns. A failed open or a stop
 * restores the legacy driver. Samples reach a gesture machine through m_handler, and its signals
 * are forwarded as the controller's own.
 */
#include "touch/DirectTouchController.h"

#include "platform/HostSettings.h"
#include "platform/linux/LinuxHidBackend.h"
#include "platform/linux/ProcessCommandRunner.h"

#include <QCoreApplication>
#include <QPointer>

namespace tavlora {

namespace {

QString hexCode(qint32 code)
{
    // The cast to quint32 keeps negative codes at eight hex digits, e.g. -1 prints as 0xFFFFFFFF.
    return QString::asprintf("0x%08X", quint32(code));
}

} // namespace

TouchProcessInfo TouchProcessInfo::current()
{
    TouchProcessInfo info;
    // The path is asked for only when an application object exists; otherwise it stays empty.
    if (QCoreApplication::instance())
        info.applicationPath = QCoreApplication::applicationFilePath();
    return info;
}

DirectTouchController::Dependencies DirectTouchController::systemDependencies(DirectTouchStore &store,
                                                                              const Clock &clock,
                                                                              Scheduler &scheduler)
{
    Dependencies d;
    d.store = &store;
    d.hid = LinuxHidBackend::createDefault();
    d.runner = std::make_unique<ProcessCommandRunner>();
    d.clock = &clock;
    d.scheduler = &scheduler;
    d.legacyLabel = HostSettings::fromEnvironment().legacyLabel;
    d.process = TouchProcessInfo::current();
    return d;
}

// store, clock and scheduler are dereferenced, so they must be non-null; m_log and m_legacy use
// m_store and m_runner, which are declared and so initialised before them.
DirectTouchController::DirectTouchController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_store(*dependencies.store)
    , m_clock(*dependencies.clock)
    , m_scheduler(*dependencies.scheduler)
    , m_runner(std::move(dependencies.runner))
    , m_process(std::move(dependencies.process))
    , m_legacyLabel(std::move(dependencies.legacyLabel))
    , m_log(m_store.supportFolder(), m_clock)
    , m_legacy(m_legacyLabel, m_store.supportFolder(), *m_runner, [this](const QString &line) { log(line); })
    , m_reader(std::move(dependencies.hid))
{
    // Each callback checks this guard, so a call arriving after the controller is gone does
    // nothing.
    QPointer<DirectTouchController> self(this);
    m_reader.onSample = [self](const TouchSample &sample) {
        if (self && self->m_handler.receive)
            self->m_handler.receive(sample);
    };
    m_reader.onConnection = [self](bool connected) {
        if (self)
            self->connectionChanged(connected);
    };
    m_reader.onSeizeFailed = [self](qint32 code) {
        if (self)
            self->seizeFailed(code);
    };
    if (!m_legacy.isUsable())
        log(QStringLiteral("Legacy driver setting ignored: it is not a plain systemd unit name."));
}

DirectTouchController::~DirectTouchController()
{
    // The callbacks are cleared first so that stopping the reader cannot call back into a
    // controller being destroyed.
    m_reader.onSample = nullptr;
    m_reader.onConnection = nullptr;
    m_reader.onSeizeFailed = nullptr;
    m_reader.stop();
}

void DirectTouchController::start()
{
    // Repeated calls while running or starting open nothing a second time.
    if (!m_store.directTouchEnabled() || m_running || m_starting)
        return;
    m_starting = true;
    // The new generation invalidates any retry still scheduled by an earlier start.
    ++m_startGeneration;
    m_legacy.suspend();
    attemptStart(m_startGeneration, 0);
}

void DirectTouchController::attemptStart(int generation, int attempt)
{
    if (!m_starting || generation != m_startGeneration)
        return;
    // Switched off while retrying: end as a stop does rather than stay half-started.
    if (!m_store.directTouchEnabled()) {
        stop();
        return;
    }
    log(permissionLine());
    const qint32 code = m_reader.start();

    // Attempts 0 to 7 are retried, so at most nine opens; a ninth exclusive-access result falls
    // through and shows busyText.
    if (code == HidReturn::exclusiveAccess && attempt <= lastRetriedAttempt) {
        setStatus(switchingText);
        QPointer<DirectTouchController> self(this);
        m_scheduler.schedule(retryDelayMs, [self, generation, attempt] {
            if (self)
                self->attemptStart(generation, attempt + 1);
        });
        return;
    }

    m_starting = false;
    // Denied is reported only when the open was refused and the reader's access is not granted.
    setInputMonitoringDenied(code == HidReturn::notPermitted && m_reader.access() != HidAccess::granted);

    if (code != HidReturn::success) {
        if (code == HidReturn::exclusiveAccess)
            setStatus(busyText);
        else if (m_inputMonitoringDenied)
            setStatus(deniedText);
        else
            setStatus(QStringLiteral("Touch access unavailable (%1)").arg(hexCode(code)));
        log(QStringLiteral("Touch open failed %1: ").arg(hexCode(code)) + m_status);
        m_legacy.restore();
        return;
    }

    m_running = true;
    // Devices already present attach during the open and set "connected".
    if (m_status != connectedText)
        setStatus(waitingText);
    log(QStringLiteral("Direct touch started. No desktop mouse events are posted."));
}

void DirectTouchController::stop()
{
    m_starting = false;
    // Incrementing the generation makes any scheduled retry return without opening.
    ++m_startGeneration;
    cancelGesture();
    m_reader.stop();
    m_running = false;
    setInputMonitoringDenied(false);
    m_legacy.restore();
    setStatus(standardText);
}

void DirectTouchController::refreshMode()
{
    if (!m_store.directTouchEnabled()) {
        stop();
        return;
    }
    if (m_running)
        return;
    // When a start is already in progress, start returns early and this status stays until the
    // attempt ends.
    setStatus(startingText);
    start();
}

void DirectTouchController::connectionChanged(bool connected)
{
    cancelGesture();
    setStatus(connected ? connectedText : waitingText);
    log(m_status);
}

void DirectTouchController::seizeFailed(qint32 code)
{
    // A seize failure while stopped or still starting is ignored; the start in progress reports
    // its own result.
    if (!m_running)
        return;
    // A controller that is read but not seized would also move the desktop
    // pointer: start over as a failed open does, with its retries and status.
    log(QStringLiteral("Touch device plugged in but not seized %1; opening again.").arg(hexCode(code)));
    cancelGesture();
    m_running = false;
    m_starting = true;
    const int generation = ++m_startGeneration;
    // From the event loop: this is called inside the platform's hot-plug handling.
    QPointer<DirectTouchController> self(this);
    // Delay 0 runs the restart from the event loop, with attempt 0 so the full set of retries
    // applies.
    m_scheduler.schedule(0, [self, generation] {
        if (self)
            self->attemptStart(generation, 0);
    });
}

void DirectTouchController::cancelGesture()
{
    if (m_handler.cancelGesture)
        m_handler.cancelGesture();
}

QString DirectTouchController::permissionLine() const
{
    return QStringLiteral("Touch permissions: Device access=") + QString::number(int(m_reader.access()))
        + QStringLiteral(", Accessibility=")
        + (m_process.accessibilityTrusted ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("; app=") + m_process.applicationPath + QStringLiteral(", bundle=")
        + (m_process.bundleID.isEmpty() ? QStringLiteral("unknown") : m_process.bundleID);
}

void DirectTouchController::setStatus(const QString &status)
{
    // Signals only on a real change, so repeated identical statuses emit nothing.
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void DirectTouchController::setInputMonitoringDenied(bool denied)
{
    if (m_inputMonitoringDenied == denied)
        return;
    m_inputMonitoringDenied = denied;
    Q_EMIT inputMonitoringDeniedChanged();
}

void DirectTouchController::attachGestures(GestureMachine *machine)
{
    // Drops the old machine's connections so its signals no longer reach this controller.
    if (m_gestures)
        disconnect(m_gestures, nullptr, this, nullptr);
    m_gestures = machine;
    if (!machine) {
        // With an empty handler, the sample callback skips every sample.
        m_handler = {};
        return;
    }
    QPointer<GestureMachine> guarded(machine);
    m_handler.receive = [guarded](const TouchSample &sample) {
        if (guarded)
            guarded->receiveSample(sample);
    };
    m_handler.cancelGesture = [guarded] {
        if (guarded)
            guarded->cancelGesture();
    };
    connect(machine, &GestureMachine::feedbackChanged, this, &DirectTouchController::feedbackChanged);
    connect(machine, &GestureMachine::pageIndicatorRevisionChanged, this,
            &DirectTouchController::pageIndicatorRevisionChanged);
    connect(machine, &GestureMachine::draggingWidgetChanged, this, &DirectTouchController::draggingWidgetChanged);
}

std::optional<DirectTouchController::Feedback> DirectTouchController::feedback() const
{
    // Without an attached machine there is no feedback.
    return m_gestures ? m_gestures->feedback() : std::nullopt;
}

int DirectTouchController::pageIndicatorRevision() const
{
    return m_gestures ? m_gestures->pageIndicatorRevision() : 0;
}

std::optional<WidgetKind> DirectTouchController::draggingWidget() const
{
    return m_gestures ? m_gestures->draggingWidget() : std::nullopt;
}

} // namespace tavlora
