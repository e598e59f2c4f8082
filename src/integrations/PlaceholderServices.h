/*
 * Declares the four placeholder classes, each overriding every operation of its service base with
 * the behaviour defined in PlaceholderServices.cpp. All but the project class take their base's
 * constructor as is. Only the audio and project classes hold data: the audio state that refresh
 * builds, and the folder given at construction.
 */
#pragma once

#include "integrations/AudioService.h"
#include "integrations/OrganizerService.h"
#include "integrations/ProjectService.h"
#include "integrations/SpotifyService.h"

namespace tavlora {

// Stand-ins for services that this build does not have yet. Each publishes
// the initial state its widgets expect and refuses its commands with the
// message the real service gives when it cannot act.

class SpotifyPlaceholder final : public SpotifyService {
public:
    using SpotifyService::SpotifyService;
    QJsonObject state() const override;
    void refresh(Done done) override;
    void connectPlayer(Completion done) override;
    void command(const QString &action, std::optional<double> value, std::optional<QString> uri,
                 Completion done) override;
};

class AudioPlaceholder final : public AudioService {
public:
    using AudioService::AudioService;
    QJsonObject state() const override { return m_state; }
    void refresh() override;
    Result<void> setVolume(double value) override;
    Result<void> mute() override;
    Result<void> output(const QString &id) override;
    void microphone(Completion done) override;
    // Does nothing, since microphone always refuses and so no meter is ever running to stop.
    void stopMicrophone() override {}

private:
    // Empty until refresh runs; state() returns it as it stands.
    QJsonObject m_state;
};

class OrganizerPlaceholder final : public OrganizerService {
public:
    using OrganizerService::OrganizerService;
    QJsonObject calendarState() const override;
    QJsonObject remindersState() const override;
    void refresh(Items items, Done done) override;
    void authorize(Items items, Completion done) override;
    Result<void> join(const QString &id) override;
    void complete(const QString &id, Completion done) override;
};

class ProjectPlaceholder final : public ProjectService {
public:
    // Keeps the folder only so folder() can return it; the project state ignores it.
    explicit ProjectPlaceholder(QString folder, QObject *parent = nullptr);
    const QString &folder() const { return m_folder; }
    QJsonObject state() const override;
    // Always empty, which matches runShortcut refusing every name.
    QStringList shortcuts() const override { return {}; }
    QString shortcutStatus() const override;
    void refresh(Done done) override;
    void loadShortcuts(Done done) override;
    void runShortcut(const QString &name, Completion done) override;
    void choose(bool log, Done done) override;

private:
    QString m_folder;
};

} // namespace tavlora
