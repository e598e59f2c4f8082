/*
 * Checks that HostSettings::fromEnvironment lays TAVLORA_ variables over the built-in defaults.
 * Values are trimmed, domains are lowercased with empty entries dropped, and an empty variable
 * keeps the default. Calendar folders split on colons, with a leading ~ becoming the home folder.
 */
#include "platform/HostSettings.h"

#include <QDir>

#include <gtest/gtest.h>

using tavlora::HostSettings;

TEST(HostSettings, EnvironmentOverridesDefaults)
{
    const HostSettings defaults;
    EXPECT_EQ(defaults.meetingDomains.size(), 5);

    qputenv("TAVLORA_LATENCY_PROBE_ADDRESS", " 127.0.0.1 ");
    qputenv("TAVLORA_MEETING_DOMAINS", "Example.com, meet.example.org,,");
    qputenv("TAVLORA_LEGACY_LABEL", "");
    const HostSettings s = HostSettings::fromEnvironment();
    // Unset before any expectation runs, so later tests in this process see the defaults.
    qunsetenv("TAVLORA_LATENCY_PROBE_ADDRESS");
    qunsetenv("TAVLORA_MEETING_DOMAINS");
    qunsetenv("TAVLORA_LEGACY_LABEL");

    EXPECT_EQ(s.latencyProbeAddress, "127.0.0.1");
    EXPECT_EQ(s.meetingDomains, QStringList({"example.com", "meet.example.org"}));
    EXPECT_EQ(s.legacyLabel, defaults.legacyLabel);   // empty keeps the default
}

TEST(HostSettings, CalendarFolders)
{
    const HostSettings defaults;
    EXPECT_EQ(defaults.calendarFolders.size(), 2);
    EXPECT_TRUE(defaults.calendarFolders.first().endsWith("/calendars"));

    // The empty entry between "::" is dropped, and a lone "~" becomes the home folder itself.
    qputenv("TAVLORA_CALENDAR_FOLDERS", "/srv/cal:~/work cal::~");
    const HostSettings s = HostSettings::fromEnvironment();
    qunsetenv("TAVLORA_CALENDAR_FOLDERS");
    EXPECT_EQ(s.calendarFolders,
              QStringList({"/srv/cal", QDir::homePath() + "/work cal", QDir::homePath()}));
}
