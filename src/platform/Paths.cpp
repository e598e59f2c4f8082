/*
 * Builds per-user and installed locations from Qt's standard paths, the executable's folder and
 * compile-time folder macros, without creating any folder. The functions that use the executable's
 * folder also work before a QCoreApplication exists, then falling back to the source tree or the
 * current folder.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tavlora {

QString supportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vorn");
}

QString udevRuleFile()
{
    const QString name = QStringLiteral("/70-tavlora-xeneon-edge.rules");
    QStringList candidates;
    // applicationDirPath() needs an application object; without one only the source tree's copy is
    // tried.
    if (QCoreApplication::instance())
        candidates << QDir::cleanPath(QCoreApplication::applicationDirPath()
                                      + QStringLiteral("/../share/tavlora/packaging") + name);
    candidates << QStringLiteral(TAVLORA_SOURCE_PACKAGING) + name;
    // The installed copy is tried first and wins when both exist.
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString helperProgram(const QString &name)
{
    // Without an application object QDir("") is the current folder, so the bare name comes back
    // unchanged.
    const QString programs = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return QDir(programs).filePath(name);
}

QString userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tavlora");
}

QString userDefaultsFile()
{
    return userConfigFolder() + QStringLiteral("/Tavlora.conf");
}

void keepQtSettingsInConfigFolder()
{
    // Qt opens them as QSettings(UserScope, "QtProject"): in the native
    // format, which on Linux falls back to the INI format's folder.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, userConfigFolder());
}

QString resourceFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TAVLORA_RESOURCES");
    // The variable wins even when the folder it names does not exist.
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);

    if (QCoreApplication::instance()) {
        const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                                  + QStringLiteral("/../share/tavlora"));
        // The Widgets subfolder marks a real installation, not merely an existing share/tavlora.
        if (QFileInfo(installed + QStringLiteral("/Widgets")).isDir())
            return installed;
    }
    // The compile-time install folder is used only when the source tree's resources are gone, so a
    // build run beside its sources uses their resources.
    if (QFileInfo(QStringLiteral(TAVLORA_INSTALL_DATADIR "/Widgets")).isDir()
        && !QFileInfo(QStringLiteral(TAVLORA_SOURCE_RESOURCES "/Widgets")).isDir())
        return QStringLiteral(TAVLORA_INSTALL_DATADIR);
    return QStringLiteral(TAVLORA_SOURCE_RESOURCES);
}

} // namespace tavlora
