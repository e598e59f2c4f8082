#pragma once

#include "integrations/AIActivityService.h"
#include "integrations/ActivityService.h"
#include "integrations/AudioService.h"
#include "integrations/OrganizerService.h"
#include "integrations/ProjectService.h"
#include "integrations/ServiceCallbacks.h"
#include "integrations/SpotifyService.h"
#include "platform/Clock.h"
#include "platform/FolderChooser.h"
#include "platform/HostSettings.h"
#include "platform/MicrophoneInput.h"
#include "platform/UrlOpener.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <map>
#include <memory>
#include <utility>

namespace tavlora {

// What the standard services need of the desktop; each is optional.
struct IntegrationHosts {
    FolderChooser *folderChooser = nullptr;   // not owned; the project's open panel; none chooses nothing
    MicrophoneFactory microphones;            // none: the audio service has no microphone to meter
    UrlOpener *urlOpener = nullptr;           // not owned; opens meeting links; none opens nothing
};

// The integration hub: serves each integration permission's state, refreshes
// only the services that a widget read within the last five seconds (each
// at its own rate), and runs the integration commands. The calendar, the
// reminders and each project are also refreshed as soon as they are first
// read, not only on the fifteenth tick. The store owns it, calls tick() once
// a second and forwards `changed` to its views.
class IntegrationServices : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::unique_ptr<SpotifyService> spotify;
        std::unique_ptr<AudioService> audio;
        std::unique_ptr<OrganizerService> organizer;
        std::unique_ptr<ActivityService> activity;
        std::unique_ptr<AIActivityService> ai;
        ProjectServiceFactory makeProject;
    };

    static constexpr qint64 recentMs = 5'000;

    using Hosts = IntegrationHosts;

    // The services of this build.
    static Services standardServices(const Clock &clock, const HostSettings &settings, const Hosts &hosts = {});

    // `directory` is the store's support folder; the shared project service
    // keeps its choices there, per-instance ones below "Instances/".
    IntegrationServices(const QString &directory, const Clock &clock, Scheduler &scheduler, Services services,
                        QObject *parent = nullptr);
    ~IntegrationServices() override;

    // The eight integration permissions, in listing order.
    static const QStringList &permissions();
    // The eighteen commands with the permission each needs, in table order.
    static const QList<std::pair<QString, QString>> &commands();
    // The permission a command needs; empty for a name that is no command.
    static QString permissionFor(const QString &command);
    // Base64 of the instance key with "/" made "_".
    static QString instanceFolderName(const QString &instanceID);

    // The state of one permission for one widget instance; records the read.
    QJsonObject snapshot(const QString &permission, const QString &instanceID);
    // Records a read of a permission's state that a widget took from a copy
    // made since the hub last changed.
    void recordRead(const QString &permission);
    // The once-a-second step.
    void tick();
    // Runs one command; `done` gets the outcome on the main thread, after
    // `changed` for a command that succeeded.
    void perform(const QString &command, const QJsonObject &payload, const QString &instanceID, Completion done);

    bool isRecent(const QString &permission) const;
    qint64 ticks() const { return m_ticks; }
    const QString &directory() const { return m_directory; }

    SpotifyService &spotify() const { return *m_spotify; }
    AudioService &audio() const { return *m_audio; }
    OrganizerService &organizer() const { return *m_organizer; }
    ActivityService &activity() const { return *m_activity; }
    AIActivityService &ai() const { return *m_ai; }
    ProjectService &project() const { return *m_project; }
    ProjectService &projectFor(const QString &instanceID);

Q_SIGNALS:
    void changed();
    // A service's operation that was answered as done failed after all (a
    // meeting link whose handler gave up); the message is for the user.
    void failedLater(const QString &message);

private:
    void post(std::function<void()> task);
    Completion replyTo(Completion done);
    void refreshProjects();
    // Starts the first refresh of a slowly refreshed state on its first read.
    void refreshOnFirstRead(const QString &permission, const QString &instanceID);

    const Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<SpotifyService> m_spotify;
    std::unique_ptr<AudioService> m_audio;
    std::unique_ptr<OrganizerService> m_organizer;
    std::unique_ptr<ActivityService> m_activity;
    std::unique_ptr<AIActivityService> m_ai;
    ProjectServiceFactory m_makeProject;
    std::unique_ptr<ProjectService> m_project;
    QString m_directory;
    std::map<QString, std::unique_ptr<ProjectService>> m_projects;
    QHash<QString, qint64> m_active;   // permission → uptime of the last read
    QSet<QString> m_firstRefreshed;    // "calendar", "reminders" and "project/" + instance ID
    qint64 m_ticks = 0;
};

} // namespace tavlora
