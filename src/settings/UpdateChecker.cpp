/*
 * Runs update checks from three sources: a one-off look shortly after `start`, an hourly timer,
 * and manual requests. Automatic checks go ahead only when the user setting allows them and a day
 * has passed since the last attempt. Each check marks the checker busy and stores the attempt
 * time. It then fetches the feed, validates the response and decodes the release, and ends in an
 * alert or silently. Every path ends in `finish`, which clears the busy flag and emits `finished`.
 * Callbacks hold a `QPointer` to the checker, so a checker destroyed mid-check is never touched.
 */
#include "settings/UpdateChecker.h"

#include "platform/Workspace.h"

#include <QPointer>

namespace tavlora {

namespace {

double secondsSince1970(const Clock &clock)
{
    // Converts milliseconds to fractional seconds, the unit `lastAttempt` is stored in.
    return double(clock.now().toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

UpdateChecker::UpdateChecker(Setup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
}

UpdateChecker::~UpdateChecker()
{
    // Cancels scheduled tasks that have not run yet. Callbacks that are already queued are still
    // guarded by their `QPointer`.
    if (m_firstLook)
        m_setup.scheduler->cancel(*m_firstLook);
    if (m_timer)
        m_setup.scheduler->cancel(*m_timer);
}

QString UpdateChecker::installedVersion()
{
    const QString version = QStringLiteral(TAVLORA_VERSION);
    // An empty build version becomes "0.0.0", so comparisons always have a version to work with.
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

qint64 UpdateChecker::installedBuild()
{
    return buildNumber(QStringLiteral(TAVLORA_BUILD));
}

Alert UpdateChecker::upToDateAlert(const QString &installedVersion)
{
    return {QStringLiteral("You’re up to date"),
            QStringLiteral("Tavlora ") + installedVersion
                + QStringLiteral(" is the latest version available for this computer."),
            {QStringLiteral("OK")}};
}

Alert UpdateChecker::releaseAlert(const AppRelease &release, const QString &installedVersion)
{
    return {QStringLiteral("Tavlora ") + release.version + QStringLiteral(" is available"),
            QStringLiteral("You’re using Tavlora ") + installedVersion + QStringLiteral(".\n\n") + release.notes
                + QStringLiteral("\n\nUpdate opens the download. Quit Tavlora and install the downloaded "
                                 "package to replace it; your layouts and settings are kept."),
            {QStringLiteral("Update"), QStringLiteral("Later"), QStringLiteral("Skip This Version")},
            1};
}

Alert UpdateChecker::openFailedAlert(const QString &releaseHost)
{
    return {QStringLiteral("Couldn’t open the download"),
            QStringLiteral("Visit ") + releaseHost + QStringLiteral(" to download the update."),
            {QStringLiteral("OK")}};
}

Alert UpdateChecker::checkFailedAlert(const QString &releaseHost)
{
    return {QStringLiteral("Couldn’t check for updates"),
            QStringLiteral("Check your internet connection and try again. You can also download the latest "
                           "version at ")
                + releaseHost + QStringLiteral("."),
            {QStringLiteral("OK")}};
}

QString UpdateChecker::skipKey(const AppRelease &release)
{
    // For example, version 2.1.0 with build 57 gives "2.1.0 (57)". A rebuilt release with a new
    // build number is therefore offered again even if the same version was skipped.
    return release.version + QStringLiteral(" (") + QString::number(release.build) + u')';
}

QUrl UpdateChecker::feedUrl(const QString &releaseHost)
{
    return QUrl(QStringLiteral("https://") + releaseHost + QStringLiteral("/updates/latest.json"));
}

void UpdateChecker::start()
{
    // Later calls do nothing, so the first look and the timer are armed only once.
    if (m_started)
        return;
    m_started = true;
    QPointer<UpdateChecker> self(this);
    m_firstLook = m_setup.scheduler->schedule(firstLookDelayMs, [self] {
        if (!self)
            return;
        // Clears the id before checking, so the destructor does not cancel a task that has already
        // run.
        self->m_firstLook.reset();
        self->checkAutomatically();
    });
    // The timer starts together with the first look, so its first tick comes one hour after
    // `start`.
    armTimer();
}

void UpdateChecker::armTimer()
{
    QPointer<UpdateChecker> self(this);
    m_timer = m_setup.scheduler->schedule(timerIntervalMs, [self] {
        if (!self)
            return;
        // Each tick schedules the next one and replaces `m_timer`, so the destructor always
        // cancels the task that is pending.
        self->armTimer();   // repeats for the life of the checker
        self->checkAutomatically();
    });
}

void UpdateChecker::checkSoon()
{
    QPointer<UpdateChecker> self(this);
    // The queued call runs from the event loop after the caller has returned.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->check(true);
        },
        Qt::QueuedConnection);
}

void UpdateChecker::checkAutomatically()
{
    // Example of the day rule: with a last attempt at 1000 s, a tick at 87399 s gives 86399 s and
    // skips; a tick at 87400 s checks. A last attempt later than now gives a negative difference,
    // which also skips.
    if (!m_setup.defaults->automaticallyCheck())
        return;
    // A last attempt in the future (clock set back) also waits a day from it.
    if (secondsSince1970(*m_setup.clock) - m_setup.defaults->lastAttempt() >= automaticIntervalSeconds)
        check(false);
}

void UpdateChecker::check(bool manual)
{
    // The flag stays set until `finish`, so timer ticks and menu clicks during a check, or while
    // its alert is open, are ignored.
    if (m_busy)
        return;
    m_busy = true;
    // Stored before the request: a failed attempt also waits a day.
    m_setup.defaults->setLastAttempt(secondsSince1970(*m_setup.clock));
    QPointer<UpdateChecker> self(this);
    m_setup.feed->fetch(feedUrl(m_setup.releaseHost), bodyLimit, [self, manual](const FeedResponse &response) {
        if (self)
            self->received(manual, response);
    });
}

void UpdateChecker::received(bool manual, const FeedResponse &response)
{
    const QUrl &final = response.finalUrl;
    // A response is rejected when it has no HTTP answer, a status other than 200, or a final URL
    // that is not HTTPS on the release host, which covers redirects elsewhere. A body of limit + 1
    // bytes, meaning it was cut off, is also rejected.
    const bool accepted = !response.transportError && response.isHttp && response.status == 200
        && !final.isEmpty() && final.scheme() == QStringLiteral("https") && final.host() == m_setup.releaseHost
        && response.body.size() <= bodyLimit;
    if (!accepted)
        return fail(manual);

    const Result<AppRelease> release = AppRelease::decode(response.body);
    if (!release)
        return fail(manual);
    // An error in the comparison counts as a failed check, not as "up to date".
    const Result<bool> newer = release->isNewer(m_setup.installedVersion, m_setup.installedBuild,
                                                m_setup.systemVersion, m_setup.releaseHost);
    if (!newer)
        return fail(manual);

    if (!*newer) {
        // An automatic check that finds nothing new shows no alert.
        if (!manual)
            return finish(Outcome::silent);
        QPointer<UpdateChecker> self(this);
        m_setup.alerts->present(upToDateAlert(m_setup.installedVersion), [self](int) {
            if (self)
                self->finish(Outcome::upToDate);
        });
        return;
    }
    // Manual checks ignore a skipped release, so the user can still be offered a version they
    // skipped.
    if (!manual) {
        // Read again: the switch may have been turned off while waiting.
        if (m_setup.defaults->skippedRelease() == skipKey(*release) || !m_setup.defaults->automaticallyCheck())
            return finish(Outcome::silent);
    }
    offer(*release);
}

void UpdateChecker::offer(const AppRelease &release)
{
    QPointer<UpdateChecker> self(this);
    m_setup.alerts->present(releaseAlert(release, m_setup.installedVersion), [self, release](int button) {
        if (!self)
            return;
        // Buttons are indexed as in `releaseAlert`: 0 Update, 1 Later, 2 Skip This Version.
        if (button == 0) {
            // The check stays busy until the desktop has said whether a
            // handler took the link.
            self->m_setup.workspace->openWatched(QUrl(release.downloadURL), [self](bool opened) {
                if (!self)
                    return;
                // If no handler took the link, the failure alert is shown, and the check finishes
                // only once that alert is dismissed.
                if (opened)
                    return self->finish(Outcome::offered);
                self->m_setup.alerts->present(openFailedAlert(self->m_setup.releaseHost), [self](int) {
                    if (self)
                        self->finish(Outcome::offered);
                });
            });
            return;
        }
        // Any other index, including Later, just finishes without recording anything.
        if (button == 2) {
            self->m_setup.defaults->setSkippedRelease(skipKey(release));
        }
        self->finish(Outcome::offered);
    });
}

void UpdateChecker::fail(bool manual)
{
    // A failed automatic check shows nothing; only `finished` reports it.
    if (!manual)
        return finish(Outcome::failed);
    QPointer<UpdateChecker> self(this);
    m_setup.alerts->present(checkFailedAlert(m_setup.releaseHost), [self](int) {
        if (self)
            self->finish(Outcome::failed);
    });
}

void UpdateChecker::finish(Outcome outcome)
{
    // Cleared before the signal, so a slot connected to `finished` can start a new check at once.
    m_busy = false;
    Q_EMIT finished(outcome);
}

} // namespace tavlora
