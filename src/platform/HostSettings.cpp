/*
 * Supplies the built-in defaults for the host settings and lays environment variables over them.
 * fromEnvironment starts from a default-constructed HostSettings and changes a field only when its
 * variable, once trimmed, is not empty. The domain and calendar variables replace their whole
 * default list. In the launch targets, each identifier given replaces only its own entry.
 */
#include "platform/HostSettings.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace tavlora {

// Each key maps to an ordered list of desktop entry ids; the file-manager list ends with the
// home-folder URL, so it still resolves when none of its entries is installed.
QMap<QString, QStringList> HostSettings::defaultLaunchTargets()
{
    // Finder, Notes, Settings, Terminal, Safari and Music stand for the
    // desktop's file manager, text editor, settings, terminal, web browser
    // and music player; the common desktops' entries are tried in order.
    return {
        {QStringLiteral("com.apple.finder"),
         {QStringLiteral("org.gnome.Nautilus.desktop"), QStringLiteral("org.kde.dolphin.desktop"),
          QStringLiteral("thunar.desktop"), QStringLiteral("nemo.desktop"), QStringLiteral("caja.desktop"),
          QStringLiteral("pcmanfm.desktop"), QStringLiteral("file://~")}},
        {QStringLiteral("com.apple.Notes"),
         {QStringLiteral("org.gnome.TextEditor.desktop"), QStringLiteral("org.gnome.gedit.desktop"),
          QStringLiteral("org.kde.kwrite.desktop"), QStringLiteral("org.kde.kate.desktop"),
          QStringLiteral("org.xfce.mousepad.desktop"), QStringLiteral("mousepad.desktop"),
          QStringLiteral("pluma.desktop"), QStringLiteral("xed.desktop")}},
        {QStringLiteral("com.apple.systempreferences"),
         {QStringLiteral("org.gnome.Settings.desktop"), QStringLiteral("gnome-control-center.desktop"),
          QStringLiteral("systemsettings.desktop"), QStringLiteral("org.kde.systemsettings.desktop"),
          QStringLiteral("xfce-settings-manager.desktop"), QStringLiteral("cinnamon-settings.desktop"),
          QStringLiteral("mate-control-center.desktop")}},
        {QStringLiteral("com.apple.Terminal"),
         {QStringLiteral("org.gnome.Terminal.desktop"), QStringLiteral("org.gnome.Console.desktop"),
          QStringLiteral("org.kde.konsole.desktop"), QStringLiteral("xfce4-terminal.desktop"),
          QStringLiteral("mate-terminal.desktop"), QStringLiteral("debian-xterm.desktop"),
          QStringLiteral("xterm.desktop")}},
        {QStringLiteral("com.apple.Safari"),
         {QStringLiteral("firefox-esr.desktop"), QStringLiteral("firefox.desktop"),
          QStringLiteral("org.mozilla.firefox.desktop"), QStringLiteral("chromium.desktop"),
          QStringLiteral("google-chrome.desktop"), QStringLiteral("org.gnome.Epiphany.desktop"),
          QStringLiteral("org.kde.falkon.desktop")}},
        {QStringLiteral("com.apple.Music"),
         {QStringLiteral("rhythmbox.desktop"), QStringLiteral("org.gnome.Rhythmbox3.desktop"),
          QStringLiteral("org.gnome.Music.desktop"), QStringLiteral("org.kde.elisa.desktop"),
          QStringLiteral("audacious.desktop"), QStringLiteral("vlc.desktop")}},
    };
}

QStringList HostSettings::defaultCalendarFolders()
{
    // The user data folder's "calendars" comes before the older "~/.calendars".
    return {QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath(QStringLiteral("calendars")),
            QDir::home().filePath(QStringLiteral(".calendars"))};
}

HostSettings HostSettings::fromEnvironment()
{
    HostSettings s;
    // A variable that is unset, empty or only whitespace leaves the default in place.
    auto take = [](const char *name, QString &into) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            into = value;
    };
    take("TAVLORA_LEGACY_LABEL", s.legacyLabel);
    take("TAVLORA_RELEASE_HOST", s.releaseHost);
    take("TAVLORA_LATENCY_PROBE_ADDRESS", s.latencyProbeAddress);
    const QString domains = qEnvironmentVariable("TAVLORA_MEETING_DOMAINS").trimmed();
    // Domains are trimmed and lowercased, so " Zoom.US,meet.google.com" gives "zoom.us" and
    // "meet.google.com".
    if (!domains.isEmpty()) {
        QStringList list;
        for (const QString &d : domains.split(u',', Qt::SkipEmptyParts))
            list << d.trimmed().toLower();
        // A non-empty variable replaces the whole default list; it does not add to it.
        s.meetingDomains = list;
    }
    const QString calendars = qEnvironmentVariable("TAVLORA_CALENDAR_FOLDERS").trimmed();
    if (!calendars.isEmpty()) {
        QStringList list;
        // Only "~" and "~/..." are expanded to the home folder, so "~/cal" becomes "<home>/cal"
        // while "~other" stays as written.
        for (QString folder : calendars.split(u':', Qt::SkipEmptyParts)) {
            folder = folder.trimmed();
            if (folder == u'~' || folder.startsWith(QStringLiteral("~/")))
                folder = QDir::homePath() + folder.mid(1);
            if (!folder.isEmpty())
                list << folder;
        }
        // When every entry is blank, for example " : ", the list is empty and replaces the
        // defaults, so no folder is read.
        s.calendarFolders = list;
    }
    // Only exactly "0" turns the desktop store off; any other value keeps it on.
    if (qEnvironmentVariable("TAVLORA_DESKTOP_CALENDARS").trimmed() == u'0')
        s.desktopCalendars = false;
    const QString targets = qEnvironmentVariable("TAVLORA_LAUNCH_TARGETS").trimmed();
    // Items are separated by ";", for example "x=a.desktop, b.desktop;y=c" sets x to [a.desktop,
    // b.desktop] and y to [c]; identifiers not named keep their defaults.
    for (const QString &item : targets.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        // An item with no "=" (index -1) or with "=" first (an empty identifier) is skipped.
        if (equals <= 0)
            continue;
        QStringList list;
        for (const QString &t : item.mid(equals + 1).split(u',', Qt::SkipEmptyParts))
            list << t.trimmed();
        // "x=" stores an empty list, which leaves identifier x with no targets at all.
        s.launchTargets.insert(item.left(equals).trimmed(), list);
    }
    return s;
}

} // namespace tavlora
