/*
 * Builds the desktop integration services and joins their change signals into one `changed`
 * signal. It serves each permission's state to widgets and runs named commands against the
 * services. Each read stamps its permission with the current uptime in m_active. tick() then
 * refreshes only permissions read within recentMs, each at its own multiple of ticks. Slow
 * refreshes and every command reply are posted through the scheduler with zero delay and guarded
 * by a QPointer, so a task queued for a destroyed hub does nothing. Projects are one shared
 * service plus one per widget instance, each made lazily from the factory and keeping its choices
 * under its own folder.
 */
#include "integrations/IntegrationServices.h"

#include "integrations/GitProjectService.h"
#include "integrations/LocalAIActivityService.h"
#include "integrations/OrganizerStoreService.h"
#include "integrations/ScriptedSpotifyService.h"
#include "integrations/SystemAudioService.h"
#include "platform/CombinedOrganizerStore.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "platform/linux/EdsOrganizerStore.h"
#include "platform/linux/IcsOrganizerStore.h"
#include "platform/linux/MprisScriptRunner.h"
#include "platform/linux/PulseAudioSystem.h"
#include "platform/SpotifyScripts.h"

#include <QDir>
#include <QJsonArray>
#include <QPointer>

namespace tavlora {

namespace {

// Gives the member only when it is a JSON string; a missing key, a number or null gives none, so
// each caller picks its own default.
std::optional<QString> textArgument(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Qt holds every JSON number as a double; a string such as "50" gives none, not 50.
std::optional<double> numberArgument(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace

// The optional hosts are handed on as they stand, so a null folder chooser or URL opener reaches
// the services unchanged.
IntegrationServices::Services IntegrationServices::standardServices(const Clock &clock, const HostSettings &settings,
                                                                     const Hosts &hosts)
{
    Services s;
    // The launcher maps the Spotify bundle ID to the runner's desktop entries, so the runner can
    // start the player through the session bus.
    s.spotify = std::make_unique<ScriptedSpotifyService>(
        clock, std::make_unique<MprisScriptRunner>(QDBusConnection::sessionBus(),
                                                   std::make_unique<DesktopAppLauncher>(QMap<QString, QStringList>{
                                                       {SpotifyScripts::bundleID, MprisScriptRunner::desktopEntries}})));
    s.audio = std::make_unique<SystemAudioService>(std::make_unique<PulseAudioSystem>(), hosts.microphones);
    // The desktop's calendar store first; the folders add what it lacks.
    std::vector<std::unique_ptr<OrganizerStore>> calendars;
    // With desktopCalendars off, only the ICS files in the calendar folders feed the organizer.
    if (settings.desktopCalendars)
        calendars.push_back(std::make_unique<EdsOrganizerStore>());
    calendars.push_back(std::make_unique<IcsOrganizerStore>(settings.calendarFolders));
    s.organizer = std::make_unique<OrganizerStoreService>(std::make_unique<CombinedOrganizerStore>(std::move(calendars)),
                                                          clock, settings.meetingDomains, hosts.urlOpener);
    s.activity = std::make_unique<ActivityService>(clock, settings.latencyProbeAddress);
    // The AI scan and the Claude status bridge both work from the user's home directory.
    s.ai = std::make_unique<LocalAIActivityService>(clock, QDir::homePath(),
                                                    ClaudeStatusBridge::forUser(QDir::homePath()));
    // A factory, not a service: the constructor calls it once for the shared project, and
    // projectFor calls it once for each new instance.
    s.makeProject = GitProjectService::factory(hosts.folderChooser);
    return s;
}

IntegrationServices::IntegrationServices(const QString &directory, const Clock &clock, Scheduler &scheduler,
                                         Services services, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_spotify(std::move(services.spotify))
    , m_audio(std::move(services.audio))
    , m_organizer(std::move(services.organizer))
    , m_activity(std::move(services.activity))
    , m_ai(std::move(services.ai))
    , m_makeProject(std::move(services.makeProject))
    , m_directory(directory)
{
    // The shared project lives in the support folder itself and is made in the body, once
    // m_makeProject has been moved in.
    m_project = m_makeProject(m_directory);
    // A service's news reaches the store through the hub's own signal; the
    // connections end with either side.
    connect(m_spotify.get(), &SpotifyService::changed, this, &IntegrationServices::changed);
    connect(m_audio.get(), &AudioService::changed, this, &IntegrationServices::changed);
    connect(m_ai.get(), &AIActivityService::changed, this, &IntegrationServices::changed);
    connect(m_organizer.get(), &OrganizerService::changed, this, &IntegrationServices::changed);
    // failedLater comes only from the organizer, the one service that reports a failure after
    // answering done.
    connect(m_organizer.get(), &OrganizerService::failedLater, this, &IntegrationServices::failedLater);
    connect(m_activity.get(), &ActivityService::changed, this, &IntegrationServices::changed);
    // Per-instance project services are connected in projectFor as each one is made.
    connect(m_project.get(), &ProjectService::changed, this, &IntegrationServices::changed);
}

IntegrationServices::~IntegrationServices() = default;

const QStringList &IntegrationServices::permissions()
{
    static const QStringList names = {
        QStringLiteral("spotify"),  QStringLiteral("audio"),       QStringLiteral("calendar"),
        QStringLiteral("reminders"), QStringLiteral("activity"),   QStringLiteral("automations"),
        QStringLiteral("project"),  QStringLiteral("ai"),
    };
    return names;
}

const QList<std::pair<QString, QString>> &IntegrationServices::commands()
{
    // The lambda runs once, on the first call. Each command's permission is the text before its
    // first dot, so "automations.run" needs "automations".
    static const QList<std::pair<QString, QString>> table = [] {
        const char *names[] = {"ai.refresh",        "ai.connectClaude",  "spotify.connect",     "spotify.control",
                               "audio.volume",      "audio.mute",        "audio.output",        "audio.microphone",
                               "calendar.connect",  "calendar.join",     "reminders.connect",   "reminders.complete",
                               "activity.latency",  "automations.refresh", "automations.run",  "project.choose",
                               "project.buildLog",  "project.refresh"};
        QList<std::pair<QString, QString>> list;
        for (const char *name : names) {
            const QString command = QString::fromLatin1(name);
            list.append({command, command.section(u'.', 0, 0)});
        }
        return list;
    }();
    return table;
}

// A linear search of the eighteen entries; a name that is no command gives an empty QString.
QString IntegrationServices::permissionFor(const QString &command)
{
    for (const auto &[name, permission] : commands()) {
        if (name == command)
            return permission;
    }
    return {};
}

QString IntegrationServices::instanceFolderName(const QString &instanceID)
{
    // For example, the ID "a" has UTF-8 bytes "a", which become "YQ==" in Base64. A Base64 "/"
    // would split the path, so it becomes "_", while "+" and "=" stay.
    return QString::fromLatin1(instanceID.toUtf8().toBase64()).replace(u'/', u'_');
}

// True only within recentMs of the last read. A read at uptime 10000 is recent at 14999 and not at
// 15000; a permission never read is never recent.
bool IntegrationServices::isRecent(const QString &permission) const
{
    const auto it = m_active.constFind(permission);
    return it != m_active.constEnd() && m_clock.uptimeMs() - *it < recentMs;
}

// The instance "project-status" uses the shared service. Any other ID gets its own service, made
// on first use under Instances/<folder name> and kept in m_projects for the hub's lifetime.
ProjectService &IntegrationServices::projectFor(const QString &instanceID)
{
    if (instanceID == QLatin1String("project-status"))
        return *m_project;
    auto it = m_projects.find(instanceID);
    if (it == m_projects.end()) {
        auto service = m_makeProject(
            QDir(m_directory).filePath(QStringLiteral("Instances/") + instanceFolderName(instanceID)));
        connect(service.get(), &ProjectService::changed, this, &IntegrationServices::changed);
        it = m_projects.emplace(instanceID, std::move(service)).first;
    }
    return *it->second;
}

void IntegrationServices::recordRead(const QString &permission)
{
    // Overwrites the earlier time, so only the latest read counts.
    m_active.insert(permission, m_clock.uptimeMs());
}

// Waiting for the fifteenth tick would show "not connected" or "no
// project" for up to fifteen seconds after every start.
void IntegrationServices::refreshOnFirstRead(const QString &permission, const QString &instanceID)
{
    // Only calendar, reminders and project wait for the fifteenth tick; the other permissions are
    // refreshed within one or two ticks anyway.
    const bool project = permission == QLatin1String("project");
    if (!project && permission != QLatin1String("calendar") && permission != QLatin1String("reminders"))
        return;
    // Project keys carry the instance, so each instance, including "project-status", gets its own
    // first refresh.
    const QString key = project ? permission + u'/' + instanceID : permission;
    if (m_firstRefreshed.contains(key))
        return;
    // The key is marked before the posted task runs, so repeated reads in one turn post a single
    // refresh.
    m_firstRefreshed.insert(key);
    if (project) {
        // Posted rather than run, so the read returns the current state without starting work
        // inside snapshot().
        post([this, instanceID] { projectFor(instanceID).refresh({}); });
        return;
    }
    const auto items = permission == QLatin1String("calendar") ? OrganizerService::Items::events
                                                                : OrganizerService::Items::reminders;
    post([this, items] { m_organizer->refresh(items, {}); });
}

// The read is recorded even for an unknown permission, which still gets an empty object.
QJsonObject IntegrationServices::snapshot(const QString &permission, const QString &instanceID)
{
    recordRead(permission);
    refreshOnFirstRead(permission, instanceID);
    if (permission == QLatin1String("ai"))
        return m_ai->state();
    if (permission == QLatin1String("spotify"))
        return m_spotify->state();
    if (permission == QLatin1String("audio"))
        return m_audio->state();
    if (permission == QLatin1String("calendar"))
        return m_organizer->calendarState();
    if (permission == QLatin1String("reminders"))
        return m_organizer->remindersState();
    if (permission == QLatin1String("activity"))
        return m_activity->snapshot();
    // Automations always come from the shared project's shortcuts, whatever instanceID is.
    if (permission == QLatin1String("automations"))
        return {{QStringLiteral("shortcuts"), QJsonArray::fromStringList(m_project->shortcuts())},
                {QStringLiteral("status"), m_project->shortcutStatus()}};
    // This may create the instance's project service on its first read.
    if (permission == QLatin1String("project"))
        return projectFor(instanceID).state();
    return {};
}

void IntegrationServices::post(std::function<void()> task)
{
    // The tasks capture a raw `this`, so the QPointer check drops any task whose hub was destroyed
    // before the scheduler ran it.
    m_scheduler.schedule(0, [self = QPointer<IntegrationServices>(this), task = std::move(task)] {
        if (self)
            task();
    });
}

// m_ticks starts at 0, so the first call is tick 1. With steady reads, AI refreshes on ticks 2, 4,
// 6…, processes on 5, 10, 15…, and calendar, reminders and projects on 15, 30….
void IntegrationServices::tick()
{
    ++m_ticks;
    const bool even = m_ticks % 2 == 0;
    const bool fifth = m_ticks % 5 == 0;
    const bool fifteenth = m_ticks % 15 == 0;

    if (isRecent(QStringLiteral("ai")) && even)
        post([this] { m_ai->refresh({}); });
    if (isRecent(QStringLiteral("spotify")))
        post([this] { m_spotify->refresh({}); });
    // Audio is refreshed directly each tick. Each tick that follows five seconds without an audio
    // read stops the microphone.
    if (isRecent(QStringLiteral("audio")))
        m_audio->refresh();
    else
        m_audio->stopMicrophone();
    if (isRecent(QStringLiteral("activity"))) {
        m_activity->sample();
        if (fifth) {
            // The inner callback has its own guard on the activity service, so ping runs only if
            // that service still exists when refreshProcesses calls back.
            post([this, activity = QPointer<ActivityService>(m_activity.get())] {
                m_activity->refreshProcesses([activity] {
                    if (activity)
                        activity->ping();
                });
            });
        }
    }
    if (fifteenth) {
        if (isRecent(QStringLiteral("calendar")))
            post([this] { m_organizer->refresh(OrganizerService::Items::events, {}); });
        if (isRecent(QStringLiteral("reminders")))
            post([this] { m_organizer->refresh(OrganizerService::Items::reminders, {}); });
        if (isRecent(QStringLiteral("project")))
            post([this] { refreshProjects(); });
    }
}

namespace {

// Refreshes one live service at a time and continues from that service's completion callback, so
// per-instance refreshes never overlap. Services destroyed while waiting are skipped. The shared
// queue stays alive through the callbacks it hands out.
void refreshInOrder(const std::shared_ptr<QList<QPointer<ProjectService>>> &queue)
{
    while (!queue->isEmpty()) {
        const QPointer<ProjectService> service = queue->takeFirst();
        if (service) {
            service->refresh([queue] { refreshInOrder(queue); });
            return;
        }
    }
}

} // namespace

// The shared project first, then every per-instance one known by then, one
// after the other.
void IntegrationServices::refreshProjects()
{
    // The instance list is taken only when the shared refresh finishes, so instances made during
    // it are included and later ones wait for the next round.
    m_project->refresh([self = QPointer<IntegrationServices>(this)] {
        if (!self)
            return;
        auto queue = std::make_shared<QList<QPointer<ProjectService>>>();
        for (const auto &[key, service] : self->m_projects)
            queue->append(service.get());
        refreshInOrder(queue);
    });
}

// If the hub is gone when the service answers, the result is dropped and `done` is never called.
Completion IntegrationServices::replyTo(Completion done)
{
    // Every command answers on a later turn of the main loop, so a caller is
    // never called back from inside perform().
    return [self = QPointer<IntegrationServices>(this), done = std::move(done)](Result<void> result) {
        if (!self)
            return;
        // On success, `changed` is emitted before `done`, so the caller's view is already
        // refreshed when it hears the outcome.
        self->post([self, done, result] {
            if (result.ok())
                Q_EMIT self->changed();
            finish(done, result);
        });
    };
}

void IntegrationServices::perform(const QString &command, const QJsonObject &payload, const QString &instanceID,
                                  Completion done)
{
    const Completion reply = replyTo(std::move(done));
    // Used for services whose callback carries no result; the reply is then always ok.
    const auto succeeded = [reply] { reply(Result<void>()); };
    const auto outcome = [reply](const Result<void> &result) { reply(result); };
    const auto text = [&](const char *key) { return textArgument(payload, QString::fromLatin1(key)); };

    if (command == QLatin1String("ai.refresh")) {
        m_ai->refresh(succeeded);
    } else if (command == QLatin1String("ai.connectClaude")) {
        // The installer's message is not passed on: the reply is plain ok.
        m_ai->connectClaude([reply](const Result<QString> &result) {
            reply(result.ok() ? Result<void>() : Result<void>(result.error()));
        });
    } else if (command == QLatin1String("spotify.connect")) {
        m_spotify->connectPlayer(outcome);
    } else if (command == QLatin1String("spotify.control")) {
        // A missing action becomes an empty string, while value and uri stay optional for the
        // service to judge.
        m_spotify->command(text("action").value_or(QString()), numberArgument(payload, QStringLiteral("value")),
                           text("uri"), outcome);
    } else if (command == QLatin1String("audio.volume")) {
        // A missing or non-numeric value becomes -1, which is passed on to setVolume.
        reply(m_audio->setVolume(numberArgument(payload, QStringLiteral("value")).value_or(-1)));
    } else if (command == QLatin1String("audio.mute")) {
        reply(m_audio->mute());
    } else if (command == QLatin1String("audio.output")) {
        reply(m_audio->output(text("id").value_or(QString())));
    } else if (command == QLatin1String("audio.microphone")) {
        m_audio->microphone(outcome);
    } else if (command == QLatin1String("calendar.connect")) {
        m_organizer->authorize(OrganizerService::Items::events, outcome);
    } else if (command == QLatin1String("calendar.join")) {
        reply(m_organizer->join(text("id").value_or(QString())));
    } else if (command == QLatin1String("reminders.connect")) {
        m_organizer->authorize(OrganizerService::Items::reminders, outcome);
    } else if (command == QLatin1String("reminders.complete")) {
        m_organizer->complete(text("id").value_or(QString()), outcome);
    } else if (command == QLatin1String("activity.latency")) {
        // A toggle: enabling pings at once and replies after the ping, and disabling replies
        // straight away.
        if (!m_activity->latencyEnabled()) {
            m_activity->setLatencyEnabled(true);
            m_activity->ping(succeeded);
        } else {
            m_activity->setLatencyEnabled(false);
            succeeded();
        }
    } else if (command == QLatin1String("automations.refresh")) {
        m_project->loadShortcuts(succeeded);
    } else if (command == QLatin1String("automations.run")) {
        m_project->runShortcut(text("name").value_or(QString()), outcome);
    } else if (command == QLatin1String("project.choose")) {
        // project.choose and project.buildLog both call choose; they differ only in its boolean
        // argument.
        projectFor(instanceID).choose(false, succeeded);
    } else if (command == QLatin1String("project.buildLog")) {
        projectFor(instanceID).choose(true, succeeded);
    } else if (command == QLatin1String("project.refresh")) {
        projectFor(instanceID).refresh(succeeded);
    } else {
        // An unknown command still answers on a later turn, with an error and no `changed`.
        reply(Error{QStringLiteral("Unknown integration command")});
    }
}

} // namespace tavlora
