#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tavlora {

// Settings whose values are ours to choose. Each has a documented default and
// can be overridden by an environment variable, so tests and users can point
// it elsewhere.
struct HostSettings {
    // TAVLORA_LEGACY_LABEL: the systemd user unit of another program's touch
    // driver that is paused while direct touch runs.
    QString legacyLabel = QStringLiteral("xeneon-edge-touch.service");
    // TAVLORA_RELEASE_HOST: host of the release feed and downloads.
    QString releaseHost = QStringLiteral("tavlora.app");
    // TAVLORA_MEETING_DOMAINS (comma separated): Zoom, Teams work, Teams
    // personal, Google Meet, Webex.
    QStringList meetingDomains = {QStringLiteral("zoom.us"), QStringLiteral("teams.microsoft.com"),
                                  QStringLiteral("teams.live.com"), QStringLiteral("meet.google.com"),
                                  QStringLiteral("webex.com")};
    // TAVLORA_CALENDAR_FOLDERS (":" separated): folders of iCalendar
    // calendars; every folder below them that holds ".ics" files is one
    // calendar. By default
    // ~/.local/share/calendars (moved by XDG_DATA_HOME) and ~/.calendars,
    // where sync tools such as vdirsyncer are usually set to keep them.
    QStringList calendarFolders = defaultCalendarFolders();
    // TAVLORA_DESKTOP_CALENDARS ("0" turns it off): whether the desktop's
    // calendar store (Evolution Data Server) is read besides the folders.
    bool desktopCalendars = true;
    // TAVLORA_LATENCY_PROBE_ADDRESS: the IPv4 address the latency probe pings.
    QString latencyProbeAddress = QStringLiteral("1.1.1.1");
    // TAVLORA_LAUNCH_TARGETS ("<identifier>=<target>,<target>;..."; each
    // identifier given replaces its own list): what the six built-in launcher
    // applications open on Linux. A target is a desktop entry id, looked up
    // in the XDG application folders, or a URL handed to its default handler
    // ("file://~" is the home folder, which opens the file manager). The
    // first target found wins.
    QMap<QString, QStringList> launchTargets = defaultLaunchTargets();

    static QMap<QString, QStringList> defaultLaunchTargets();
    static QStringList defaultCalendarFolders();

    static HostSettings fromEnvironment();
};

} // namespace tavlora
