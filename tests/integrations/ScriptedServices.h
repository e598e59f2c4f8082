/*
 * Test doubles for the integration services: each call is logged as one line in a Script that
 * several fakes can share, so a test sees the order of calls across services in one list.
 * Operations that can fail answer with the Script's failure when one is set and with success
 * otherwise. State queries return a fixed object naming the service, and refresh-like calls always
 * finish without error. Completion callbacks are handed to finish along with the outcome;
 * connectClaude calls its callback directly.
 */
#pragma once

#include "integrations/IntegrationServices.h"

#include <QStringList>

#include <optional>

namespace tavlora::test {

// Fakes that write each call into one shared log and answer as scripted.
struct Script {
    QStringList log;
    // While empty, every call answers success. The refreshes, loadShortcuts, choose and
    // stopMicrophone never read it.
    std::optional<Error> failure;   // every failing operation's answer

    // Reads failure on each call, so a test can set or clear it between calls and only the later
    // calls change.
    Result<void> outcome() const { return failure ? Result<void>(*failure) : Result<void>(); }
};

inline QString describe(std::optional<double> value)
{
    // An absent value logs as none, so a command without a value logs value=none; 0.5 logs as 0.5.
    return value ? QString::number(*value) : QStringLiteral("none");
}

class FakeSpotify final : public SpotifyService {
public:
    explicit FakeSpotify(Script &s) : m_s(s) {}
    QJsonObject state() const override { return {{"service", "spotify"}}; }
    void refresh(Done done) override { m_s.log << "spotify.refresh"; finish(done); }
    void connectPlayer(Completion done) override { m_s.log << "spotify.connect"; finish(done, m_s.outcome()); }
    void command(const QString &action, std::optional<double> value, std::optional<QString> uri, Completion done) override
    {
        // Example: command("play", 0.5, nullopt) logs "spotify.command play value=0.5 uri=none".
        m_s.log << QStringLiteral("spotify.command %1 value=%2 uri=%3").arg(action, describe(value), uri.value_or("none"));
        finish(done, m_s.outcome());
    }
    // Held by reference: the Script must outlive the fake.
    Script &m_s;
};

class FakeAudio final : public AudioService {
public:
    explicit FakeAudio(Script &s) : m_s(s) {}
    QJsonObject state() const override { return {{"service", "audio"}}; }
    void refresh() override { m_s.log << "audio.refresh"; }
    Result<void> setVolume(double value) override
    {
        m_s.log << "audio.setVolume " + QString::number(value);
        // A negative volume fails with its own error even when no failure is scripted, and it is
        // logged first either way.
        return value < 0 ? Result<void>(Error{"Invalid volume"}) : m_s.outcome();
    }
    Result<void> mute() override { m_s.log << "audio.mute"; return m_s.outcome(); }
    Result<void> output(const QString &id) override { m_s.log << "audio.output " + id; return m_s.outcome(); }
    void microphone(Completion done) override { m_s.log << "audio.microphone"; finish(done, m_s.outcome()); }
    void stopMicrophone() override { m_s.log << "audio.stopMicrophone"; }
    Script &m_s;
};

inline QString itemsName(OrganizerService::Items items)
{
    // Every value other than events is named reminders.
    return items == OrganizerService::Items::events ? QStringLiteral("events") : QStringLiteral("reminders");
}

class FakeOrganizer final : public OrganizerService {
public:
    explicit FakeOrganizer(Script &s) : m_s(s) {}
    QJsonObject calendarState() const override { return {{"service", "calendar"}}; }
    QJsonObject remindersState() const override { return {{"service", "reminders"}}; }
    void refresh(Items items, Done done) override { m_s.log << "organizer.refresh " + itemsName(items); finish(done); }
    void authorize(Items items, Completion done) override
    {
        m_s.log << "organizer.authorize " + itemsName(items);
        finish(done, m_s.outcome());
    }
    Result<void> join(const QString &id) override { m_s.log << "organizer.join " + id; return m_s.outcome(); }
    void complete(const QString &id, Completion done) override
    {
        m_s.log << "organizer.complete " + id;
        finish(done, m_s.outcome());
    }
    Script &m_s;
};

class FakeAI final : public AIActivityService {
public:
    explicit FakeAI(Script &s) : m_s(s) {}
    QJsonObject state() const override { return {{"service", "ai"}}; }
    void refresh(Done done) override { m_s.log << "ai.refresh"; finish(done); }
    void connectClaude(std::function<void(Result<QString>)> done) override
    {
        m_s.log << "ai.connectClaude";
        // The callback is called before connectClaude returns, with "Installed" as the success
        // value.
        if (m_s.failure)
            done(*m_s.failure);
        else
            done(QStringLiteral("Installed"));
    }
    Script &m_s;
};

class FakeProject final : public ProjectService {
public:
    // The name prefixes every log line, so two projects sharing one Script stay apart, e.g.
    // "work.runShortcut Backup".
    FakeProject(Script &s, QString name) : m_s(s), m_name(std::move(name)) {}
    QJsonObject state() const override { return {{"project", m_name}}; }
    // Fixed answers that loadShortcuts does not change.
    QStringList shortcuts() const override { return {"Backup", "Lights"}; }
    QString shortcutStatus() const override { return "Ready"; }
    void refresh(Done done) override { m_s.log << m_name + ".refresh"; finish(done); }
    void loadShortcuts(Done done) override { m_s.log << m_name + ".loadShortcuts"; finish(done); }
    void runShortcut(const QString &name, Completion done) override
    {
        m_s.log << m_name + ".runShortcut " + name;
        finish(done, m_s.outcome());
    }
    void choose(bool log, Done done) override
    {
        // Logs "<name>.choose log" or "<name>.choose folder".
        m_s.log << m_name + (log ? ".choose log" : ".choose folder");
        finish(done);
    }
    Script &m_s;
    QString m_name;
};

} // namespace tavlora::test
