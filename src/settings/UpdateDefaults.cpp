/*
 * Stores the update settings (the automatic-check switch, the last attempt time and the skipped
 * release key) in an INI settings file. Every read syncs first, and every write syncs at once.
 * Several instances or processes sharing the file therefore see each other's changes.
 */
#include "settings/UpdateDefaults.h"

namespace tavlora {

UpdateDefaults::UpdateDefaults(const QString &file, QObject *parent)
    : QObject(parent), m_settings(file, QSettings::IniFormat)
{
}

bool UpdateDefaults::automaticallyCheck() const
{
    m_settings.sync();   // another process (or copy) may have changed it
    const QVariant value = m_settings.value(automaticallyCheckKey);
    // A missing key means checking is on.
    return value.isValid() ? value.toBool() : true;
}

void UpdateDefaults::setAutomaticallyCheck(bool on)
{
    // When the value is unchanged but the key is absent, such as the implicit true default, the
    // value is written anyway so that it becomes explicit. The signal is still emitted in that
    // case.
    if (automaticallyCheck() == on && m_settings.contains(automaticallyCheckKey))
        return;
    write(automaticallyCheckKey, on);
    Q_EMIT automaticallyCheckChanged();
}

double UpdateDefaults::lastAttempt() const
{
    m_settings.sync();
    bool ok = false;
    const double value = m_settings.value(lastAttemptKey).toDouble(&ok);
    // A missing or non-numeric value gives 0, so the next automatic check is treated as overdue.
    return ok ? value : 0;
}

void UpdateDefaults::setLastAttempt(double secondsSince1970)
{
    write(lastAttemptKey, secondsSince1970);
}

std::optional<QString> UpdateDefaults::skippedRelease() const
{
    m_settings.sync();
    const QVariant value = m_settings.value(skippedReleaseKey);
    // An absent key gives nullopt, which is different from a stored empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UpdateDefaults::setSkippedRelease(const QString &key)
{
    write(skippedReleaseKey, key);
}

void UpdateDefaults::write(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    m_settings.sync();
}

} // namespace tavlora
