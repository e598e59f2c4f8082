/*
 * Tests MeetingLinks. detect() pulls URLs out of free text, qualifies() accepts only https links
 * whose host is a configured meeting domain or one of its subdomains, and find() returns the first
 * link that qualifies.
 */
#include "integrations/MeetingLinks.h"
#include "platform/HostSettings.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(MeetingLinks, DetectsLinksInOrderWithoutTrailingPunctuation)
{
    EXPECT_EQ(MeetingLinks::detect(QStringLiteral(
                  "Join (https://zoom.us/j/1). Or <https://meet.google.com/abc-defg-hij>, "
                  "<a href=\"https://acme.webex.com/meet/x\">here</a> mailto:x@y.z ftp://files.example/a")),
              QStringList({"https://zoom.us/j/1", "https://meet.google.com/abc-defg-hij",
                           "https://acme.webex.com/meet/x", "ftp://files.example/a"}));
}

TEST(MeetingLinks, WhichLinksAreMeetingLinks)
{
    // Uses the default domain list from HostSettings.
    const MeetingLinks links(HostSettings().meetingDomains);
    struct Case {
        const char *link;
        bool qualifies;
    };
    // The cases show the rules: https written in lowercase, host case ignored, a port allowed, and
    // a host equal to a domain or ending in a dot plus it. Any user info, percent escape,
    // backslash, lookalike letter, trailing dot or empty host fails.
    const Case cases[] = {
        {"https://zoom.us/j/123456789", true},
        {"https://acme.zoom.us/j/123?pwd=abc", true},                 // a customer's subdomain
        {"https://teams.microsoft.com/l/meetup-join/19%3a/0", true},
        {"https://teams.live.com/meet/123", true},
        {"https://meet.google.com/abc-defg-hij", true},
        {"https://acme.webex.com/meet/pat", true},
        {"https://ZOOM.US/j/1", true},                                // host case does not matter
        {"https://zoom.us:443/j/1", true},
        {"http://zoom.us/j/1", false},                                // unencrypted
        {"HTTPS://zoom.us/j/1", false},                               // scheme compared as written
        {"https://evilzoom.us/j/1", false},                           // same letters, no dot
        {"https://zoom.us.example.com/j/1", false},
        {"https://zoom.us@example.com/j/1", false},                   // user info: goes to example.com
        {"https://example.com@zoom.us/j/1", false},                   // user info at all
        {"https://user:pw@zoom.us/j/1", false},
        {"https://zoom%2eus/j/1", false},
        {"https://example.com\\@zoom.us/", false},
        {"https://zооm.us/j/1", false},                               // Cyrillic o's
        {"https://zoom.us./j/1", false},
        {"https://teams.microsoft.com.evil.io/", false},
        {"https://microsoft.com/teams", false},
        {"https:///zoom.us", false},
        {"https://", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(links.qualifies(QString::fromUtf8(c.link)), c.qualifies) << c.link;
}

TEST(MeetingLinks, FirstQualifyingLinkWins)
{
    const MeetingLinks links(HostSettings().meetingDomains);
    // The http link and the unlisted domain are skipped, so the https link to /j/2 wins over the
    // later qualifying one.
    EXPECT_EQ(links.find(QStringLiteral("http://zoom.us/j/1 https://example.com https://zoom.us/j/2 "
                                        "https://meet.google.com/x")),
              QUrl(QStringLiteral("https://zoom.us/j/2")));
    // Text with no link, and empty text, give nothing.
    EXPECT_FALSE(links.find(QStringLiteral("Room 4, no link")));
    EXPECT_FALSE(links.find(QString()));
    // The setting decides.
    EXPECT_TRUE(MeetingLinks({QStringLiteral("Example.com")}).find(QStringLiteral("https://a.example.com/m")));
}
