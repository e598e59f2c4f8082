#pragma once

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "settings/AppRelease.h"
#include "settings/ReleaseFeed.h"
#include "settings/UpdateDefaults.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tavlora {

class Workspace;

// Looks for a newer release in the release feed: 15 s after start, then
// whenever the hourly timer finds that a day has passed since the last
// attempt, and on demand. Reports through alerts; "Update" only hands the
// download URL to the desktop. Main thread only.
class UpdateChecker final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 firstLookDelayMs = 15'000;
    static constexpr qint64 timerIntervalMs = 3'600'000;
    static constexpr double automaticIntervalSeconds = 86'400;
    static constexpr qint64 bodyLimit = 16'384;

    struct Setup {
        const Clock *clock = nullptr;          // required
        Scheduler *scheduler = nullptr;        // required
        UpdateDefaults *defaults = nullptr;    // required
        ReleaseFeed *feed = nullptr;           // required
        AlertPresenter *alerts = nullptr;      // required
        Workspace *workspace = nullptr;        // required
        QString releaseHost;
        QString installedVersion = UpdateChecker::installedVersion();
        qint64 installedBuild = UpdateChecker::installedBuild();
        QString systemVersion;                 // "major.minor.patch"
    };

    explicit UpdateChecker(Setup setup, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // This build's version ("0.0.0" when it has none) and build number.
    static QString installedVersion();
    static qint64 installedBuild();

    // The exact texts of the alerts.
    static Alert upToDateAlert(const QString &installedVersion);
    static Alert releaseAlert(const AppRelease &release, const QString &installedVersion);
    static Alert openFailedAlert(const QString &releaseHost);
    static Alert checkFailedAlert(const QString &releaseHost);
    static QString skipKey(const AppRelease &release);
    static QUrl feedUrl(const QString &releaseHost);

    // Starts the automatic checks; call once.
    void start();
    // One check with its alerts; returns at once. Dropped while a check runs.
    void check(bool manual);
    // A manual check that starts once the caller has returned (menus and
    // buttons return at once; the checker reports by itself).
    void checkSoon();
    bool busy() const { return m_busy; }
    UpdateDefaults &defaults() const { return *m_setup.defaults; }

    enum class Outcome { failed, upToDate, silent, offered };

Q_SIGNALS:
    // A check has ended, alerts included.
    void finished(UpdateChecker::Outcome outcome);

private:
    void checkAutomatically();
    void armTimer();
    void received(bool manual, const FeedResponse &response);
    void offer(const AppRelease &release);
    void fail(bool manual);
    void finish(Outcome outcome);

    Setup m_setup;
    bool m_busy = false;
    bool m_started = false;
    std::optional<Scheduler::TaskId> m_firstLook;
    std::optional<Scheduler::TaskId> m_timer;
};

} // namespace tavlora
