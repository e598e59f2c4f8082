#include "touch/LegacyDriver.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavlora {

bool LegacyDriver::isPlainUnitName(const QString &unit)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9._@-]{1,255}\\z"));
    return unit != QStringLiteral(".") && unit != QStringLiteral("..") && plain.match(unit).hasMatch();
}

LegacyDriver::LegacyDriver(QString unit, QString supportFolder, CommandRunner &runner,
                           std::function<void(const QString &)> log)
    : m_unit(std::move(unit))
    , m_folder(std::move(supportFolder))
    , m_runner(runner)
    , m_log(std::move(log))
    , m_usable(isPlainUnitName(m_unit))
{
}

QString LegacyDriver::markerPath() const
{
    return m_folder + QStringLiteral("/legacy-driver-paused");
}

int LegacyDriver::run(const QString &verb, const QStringList &options)
{
    // "--" keeps a unit name from ever being read as an option.
    const QStringList arguments = QStringList{QStringLiteral("--user"), verb} + options
        + QStringList{QStringLiteral("--"), m_unit};
    return m_runner.run(systemctl, arguments, commandTimeoutMs);
}

bool LegacyDriver::isActive()
{
    return run(QStringLiteral("is-active"), {QStringLiteral("--quiet")}) == 0;
}

void LegacyDriver::suspend()
{
    if (!m_usable)
        return;
    // A pause left over from a run that ended without restoring is taken over.
    const bool takenOver = QFileInfo(markerPath()).isFile();
    if (!m_suspended)
        m_suspended = takenOver;
    if (!isActive())
        return;
    // After a crash the marker is the only record that the driver is ours to
    // start again: it is on disk before the driver stops, or the driver is
    // left running.
    const bool marked = !takenOver;
    if (marked) {
        if (const Result<void> written = writeMarker(); !written) {
            if (m_log)
                m_log(QStringLiteral("Left the legacy mouse driver running: its pause couldn’t be recorded (%1).")
                          .arg(written.error().localizedDescription()));
            return;
        }
    }
    const bool stopped = run(QStringLiteral("stop")) == 0;
    // A stop that failed or ran past its time-out may still have taken the
    // unit down (systemd goes on with the job): whatever is no longer
    // active is ours to start again.
    const bool mayBeStopped = !stopped && !isActive();
    m_suspended = stopped || mayBeStopped;
    if (!m_suspended) {
        if (marked)
            removeMarker();   // still running: nothing of ours to start
        return;
    }
    if (m_log)
        m_log(stopped ? QStringLiteral("Paused the legacy mouse driver for exclusive touch access.")
                      : QStringLiteral("The legacy mouse driver did not confirm its stop; it will be started again."));
}

Result<void> LegacyDriver::writeMarker() const
{
    if (Result<void> folder = ensurePrivateFolder(m_folder); !folder)
        return folder;
    return writePrivateFile(markerPath(), {});
}

void LegacyDriver::removeMarker() const
{
    // One left behind is taken over by the next start, which finds the
    // driver running and removes it then.
    if (!QFile::remove(markerPath()) && QFileInfo::exists(markerPath()) && m_log)
        m_log(QStringLiteral("Couldn’t remove the marker of the legacy mouse driver’s pause."));
}

void LegacyDriver::restore()
{
    if (!m_usable || !m_suspended)
        return;
    // A failed start keeps the flag and the marker, so a later restore retries.
    if (!isActive() && run(QStringLiteral("start")) != 0)
        return;
    m_suspended = false;
    removeMarker();
    if (m_log)
        m_log(QStringLiteral("Restored the legacy mouse driver."));
}

} // namespace tavlora
