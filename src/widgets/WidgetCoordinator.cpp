/*
 * Connects one widget page to the application's services. receive() filters messages by frame,
 * counts them against the widget's own budget and the budget all widgets share, and dispatches
 * ready, controls and command messages; commands run as actions or integrations, and
 * finishCommand() replies, then publishes. publish() pushes the state only while ready, attached
 * and not paused, and only when it differs from the last state pushed; navigationStarted() forgets
 * that state so the next page gets a full push.
 */
#include "widgets/WidgetCoordinator.h"

#include <QJsonDocument>

namespace tavlora {

WidgetStateText WidgetServices::state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode)
{
    QJsonObject state = snapshot(manifest, instanceKey);
    // Part of the compared state, so a change of touch mode alone is pushed.
    state.insert(QStringLiteral("touchMode"), touchMode);
    return widgetStateText(state);
}

WidgetCoordinator::WidgetCoordinator(WidgetManifest manifest, QString instanceKey, WidgetServices &services,
                                     QObject *parent, const Clock *clock)
    : QObject(parent)
    , m_manifest(std::move(manifest))
    , m_instanceKey(std::move(instanceKey))
    , m_services(services)
    , m_clock(clock ? *clock : m_systemClock)
{
    // Changes are pushed from the event loop, once per burst, so that a
    // command's own changes reach the page after its reply.
    connect(&m_services, &WidgetServices::changed, this, [this] {
        // Only the first change of a burst queues a publish; the flag is cleared before publish()
        // runs, so changes during it queue again.
        if (std::exchange(m_publishQueued, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_publishQueued = false;
                publish();
            },
            Qt::QueuedConnection);
    });
}

void WidgetCoordinator::attachPage(WidgetPageHandle *page)
{
    m_page = page;
}

void WidgetCoordinator::receive(const QJsonValue &body, bool mainFrame, const QUrl &frameUrl)
{
    if (!acceptsWidgetMessage(mainFrame, frameUrl))
        return;
    // Counted before parsing, so that even malformed floods stay bounded.
    if (!admit()) {
        answerDropped(body);
        return;
    }
    // A message that does not parse gets no reply.
    const auto message = WidgetMessage::parse(body);
    if (!message)
        return;
    switch (message->type) {
    case WidgetMessage::Type::ready:
        m_ready = true;
        // Forgotten, so the new page gets the state even if it equals what an earlier one got.
        m_lastSnapshot.reset();
        publish();
        break;
    case WidgetMessage::Type::controls:
        m_controls = message->controls;
        Q_EMIT controlsChanged();
        break;
    case WidgetMessage::Type::command:
        runCommand(*message);
        break;
    }
}

bool WidgetCoordinator::admit()
{
    const qint64 now = m_clock.uptimeMs();
    if (!m_budget.admit(now))
        return false;
    MessageBudget &shared = m_services.allWidgetsBudget();
    // A second's first quietShare messages are only counted in the shared budget; later ones also
    // need room in it. A message the shared budget refuses has already used the widget's own
    // budget.
    if (m_budget.used() <= quietShare) {
        shared.admitAnyway(now);
        return true;
    }
    if (shared.admit(now))
        return true;
    ++m_droppedShared;
    return false;
}

// A dropped command still gets its answer, so the page's promise ends; all
// answers of one turn leave as one script.
void WidgetCoordinator::answerDropped(const QJsonValue &body)
{
    // Parsed again only for the command ID; other dropped messages get nothing.
    const auto message = WidgetMessage::parse(body);
    if (!message || message->type != WidgetMessage::Type::command)
        return;
    m_droppedCommands.append(message->commandID);
    // Only the first drop of a turn queues the script. Three commands dropped in one turn leave as
    // one script of three replies joined by ';'.
    if (m_droppedCommands.size() > 1)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QString script;
            for (const qint64 id : std::exchange(m_droppedCommands, {}))
                script += widgetReplyScript(CommandReply{id, droppedMessage}) + QLatin1Char(';');
            if (m_page)
                m_page->runScript(script);
        },
        Qt::QueuedConnection);
}

void WidgetCoordinator::runCommand(const WidgetMessage &message)
{
    const qint64 id = message.commandID;
    const QString permission = m_services.integrationPermission(message.method);
    if (permission.isEmpty()) {
        // An empty permission means an application action, run at once.
        finishCommand(id, m_services.performAction(message.method, message.arguments, m_manifest, m_instanceKey));
        return;
    }
    if (!m_manifest.permissions.contains(permission)) {
        finishCommand(id, Error{QStringLiteral("Permission was not declared")});
        return;
    }
    // The hub may answer later; by then this widget may have left the page.
    QPointer<WidgetCoordinator> self(this);
    m_services.performIntegration(message.method, message.arguments, m_instanceKey,
                                  [self, id](Result<void> outcome) {
                                      if (self)
                                          self->finishCommand(id, outcome);
                                  });
}

void WidgetCoordinator::finishCommand(qint64 id, const Result<void> &outcome)
{
    // An empty error means success.
    CommandReply reply{id, std::nullopt};
    if (!outcome)
        reply.error = outcome.error().localizedDescription();
    if (m_page)
        m_page->runScript(widgetReplyScript(reply));
    // Publishes at once so that a changed state follows the reply.
    publish();
}

void WidgetCoordinator::navigationStarted()
{
    m_ready = false;
    m_lastSnapshot.reset();
}

void WidgetCoordinator::loadFinished()
{
    m_ready = true;
    publish();
}

QByteArray WidgetCoordinator::serialise(const QJsonObject &state)
{
    // QJsonObject keeps its keys sorted, so equal states give equal bytes.
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void WidgetCoordinator::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    // publish() returns early while paused, so resuming publishes what changed meanwhile.
    if (!paused)
        publish();
}

void WidgetCoordinator::publish()
{
    if (!m_ready || !m_page || m_paused)
        return;
    WidgetStateText state = m_services.state(m_manifest, m_instanceKey, m_page->touchMode());
    if (m_lastSnapshot && sameWidgetState(*m_lastSnapshot, state))
        return;
    m_lastSnapshot = std::move(state);
    m_page->pushState(*m_lastSnapshot);
}

QList<TouchRegion> webControlRegions(const QString &instanceKey, const QList<WidgetControl> &controls,
                                     QPointF origin, const std::function<void(qint64)> &activate)
{
    QList<TouchRegion> regions;
    regions.reserve(controls.size());
    for (const WidgetControl &control : controls) {
        TouchRegion region;
        region.id = webControlRegionID(instanceKey, QString::number(control.id));
        region.frame = control.frame.translated(origin);
        region.enabled = control.enabled;
        const qint64 id = control.id;
        // The id is captured by value; activate is called only when set.
        region.action = [activate, id] {
            if (activate)
                activate(id);
        };
        regions.append(region);
    }
    return regions;
}

} // namespace tavlora
