/*
 * Tests EDID parsing, the display numbers derived from it, reading connected displays from a
 * sysfs-style DRM folder tree, and matching screens to those displays. EdidBytes from the test
 * support builds EDID blocks whose defaults describe the touch display, and parseEdid turns them
 * into EdidInfo or fails with a message. SysfsDisplayIdentifier reads <connector>/status and
 * <connector>/edid files under the root it is given. CachingDisplayIdentifier wraps it and keeps
 * the first reading until invalidated. matchScreensToDisplays, identify and localizedDisplayName
 * then tie Qt-style screen descriptions to those displays.
 */
#include "platform/DisplayIdentity.h"
#include "platform/Edid.h"
#include "platform/linux/SysfsDisplayIdentifier.h"
#include "support/EdidBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::EdidBytes;
using tavlora::test::TempDir;

TEST(Edid, ParsesVendorBigEndianAndModelLittleEndian)
{
    EdidBytes bytes;
    bytes.serial = 0x01020304;
    bytes.serialText = QStringLiteral("SN123");
    const QByteArray raw = bytes.build();
    // Vendor 3672 is 0x0E58, stored high byte first from offset 8; model 60672 is 0xED00, stored
    // low byte first at offsets 10 and 11.
    ASSERT_EQ(quint8(raw[8]), 0x0E);
    ASSERT_EQ(quint8(raw[10]), 0x00);
    ASSERT_EQ(quint8(raw[11]), 0xED);

    const auto info = parseEdid(raw);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->vendor, 3672);
    EXPECT_EQ(info->model, 60672);
    EXPECT_EQ(info->serial, 0x01020304u);
    EXPECT_EQ(info->pnpID, "CRX");
    EXPECT_EQ(info->monitorName, "XENEON EDGE");
    EXPECT_EQ(info->serialText, "SN123");
    EXPECT_EQ(info->serialString(), "SN123");
    EXPECT_EQ(info->nativeSize, QSize(2560, 720));
    EXPECT_EQ(info->year, 2023);
    // The default EDID is the touch display, so its vendor and model pair passes.
    EXPECT_TRUE(isTouchDisplay(info->vendor, info->model));
}

TEST(Edid, SerialStringFallsBackToTheNumberThenEmpty)
{
    EdidBytes bytes;
    bytes.serial = 4711;
    // Without serial text the serial number is used in decimal; a zero number gives an empty
    // string.
    EXPECT_EQ(parseEdid(bytes.build())->serialString(), "4711");
    bytes.serial = 0;
    EXPECT_EQ(parseEdid(bytes.build())->serialString(), "");
}

TEST(Edid, RejectsShortBadHeaderAndBadChecksum)
{
    const QByteArray good = EdidBytes().build();
    QByteArray badChecksum = good;
    // Changing any single byte of the base block breaks its checksum while leaving the header
    // intact.
    badChecksum[20] = char(badChecksum[20] + 1);
    QByteArray badHeader = good;
    badHeader[1] = 0;

    const struct {
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {QByteArray(), "EDID shorter than 128 bytes"},
        {good.left(127), "EDID shorter than 128 bytes"},
        {badHeader, "EDID header missing"},
        {badChecksum, "EDID checksum mismatch"},
    };
    // Each failure makes parseEdid false and writes its reason through the optional error pointer.
    // A 127-byte prefix of a good block still reports the length, so length is checked first.
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(parseEdid(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
    // Extension blocks after a good base block do not matter.
    EXPECT_TRUE(parseEdid(good + QByteArray(128, '\x55')));
}

TEST(Edid, TouchDisplayNeedsBothNumbers)
{
    EXPECT_TRUE(isTouchDisplay(3672, 60672));
    EXPECT_FALSE(isTouchDisplay(3672, 60673));   // same vendor, other model
    EXPECT_FALSE(isTouchDisplay(3673, 60672));   // same model, other vendor
    EXPECT_FALSE(isTouchDisplay(0x580E, 0x00ED)); // bytes read the wrong way round
    EXPECT_FALSE(isTouchDisplay(0, 0));
}

// displayNumberFor gives the same number for the same EDID, a different one when only the serial
// text differs, and another again when a connector name is mixed in.
TEST(Edid, DisplayNumberIsStableNonZeroAndSeparatesDisplays)
{
    const EdidInfo a = *parseEdid(EdidBytes().build());
    EdidBytes otherSerial;
    otherSerial.serialText = QStringLiteral("B");
    const EdidInfo b = *parseEdid(otherSerial.build());

    EXPECT_NE(displayNumberFor(a), 0u);
    EXPECT_EQ(displayNumberFor(a), displayNumberFor(*parseEdid(EdidBytes().build())));
    EXPECT_NE(displayNumberFor(a), displayNumberFor(b));
    EXPECT_NE(displayNumberFor(a), displayNumberFor(a, "DP-1"));
}

TEST(Edid, ConnectorNameLosesOnlyTheCardPrefix)
{
    // Only a card prefix with digits is removed: cardX- stays, and a name without the prefix is
    // returned unchanged.
    EXPECT_EQ(connectorNameWithoutCard("card0-HDMI-A-1"), "HDMI-A-1");
    EXPECT_EQ(connectorNameWithoutCard("card12-DP-3"), "DP-3");
    EXPECT_EQ(connectorNameWithoutCard("HDMI-1"), "HDMI-1");
    EXPECT_EQ(connectorNameWithoutCard("cardX-DP-1"), "cardX-DP-1");
}

TEST(Edid, RotationFollowsTheScreenOrientation)
{
    EXPECT_EQ(rotationDegrees(Qt::LandscapeOrientation), 0);
    // PrimaryOrientation is treated like landscape, giving 0.
    EXPECT_EQ(rotationDegrees(Qt::PrimaryOrientation), 0);
    EXPECT_EQ(rotationDegrees(Qt::PortraitOrientation), 90);
    EXPECT_EQ(rotationDegrees(Qt::InvertedLandscapeOrientation), 180);
    EXPECT_EQ(rotationDegrees(Qt::InvertedPortraitOrientation), 270);
}

namespace {

EdidBytes ordinaryMonitor()
{
    EdidBytes m;
    m.vendor = 0x10AC;   // "DEL"
    m.model = 0xA0C4;
    m.name = QStringLiteral("DELL U2720Q");
    m.serialText = QStringLiteral("7XK2");
    m.nativeSize = QSize(3840, 2160);
    return m;
}

} // namespace

TEST(SysfsDisplays, ReadsConnectedConnectorsAndSkipsTheRest)
{
    TempDir drm;
    const QByteArray edge = EdidBytes().build();
    QByteArray corrupt = ordinaryMonitor().build();
    // Flipping one bit inside the base block breaks its checksum, so eDP-1 must be skipped even
    // though it reports connected.
    corrupt[40] = char(corrupt[40] ^ 0x01);

    drm.write("card0-HDMI-A-1/status", "connected\n");
    drm.write("card0-HDMI-A-1/edid", edge);
    drm.write("card0-DP-1/status", "connected\n");
    drm.write("card0-DP-1/edid", ordinaryMonitor().build());
    drm.write("card0-DP-2/status", "disconnected\n");
    drm.write("card0-DP-2/edid", "");
    drm.write("card0-DP-3/status", "disconnected\n");   // stale EDID of an unplugged display
    drm.write("card0-DP-3/edid", edge);
    drm.write("card1-eDP-1/status", "connected\n");
    drm.write("card1-eDP-1/edid", corrupt);
    drm.write("card0/dev", "226:0\n");                  // the card itself is no connector

    const SysfsDisplayIdentifier identifier(drm.path());
    const QList<ConnectedDisplay> displays = identifier.connectedDisplays();
    // Of the folders, only DP-1 and HDMI-A-1 are connected with a valid EDID, and both come back
    // without their cardN- prefix.
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[0].connector, "DP-1");
    EXPECT_EQ(displays[0].edid.monitorName, "DELL U2720Q");
    EXPECT_EQ(displays[1].connector, "HDMI-A-1");
    EXPECT_EQ(displays[1].edid.vendor, touchDisplayVendor);
    EXPECT_NE(displays[0].displayID, 0u);
    EXPECT_NE(displays[0].displayID, displays[1].displayID);

    // Touch detection goes by display number; 0 and numbers that were never read give false.
    EXPECT_TRUE(identifier.isTouchDisplay(displays[1].displayID));
    EXPECT_FALSE(identifier.isTouchDisplay(displays[0].displayID));
    EXPECT_FALSE(identifier.isTouchDisplay(0));
    EXPECT_FALSE(identifier.isTouchDisplay(12345));

    // The number belongs to the display, not to the port.
    TempDir moved;
    // A lone display moved from HDMI-A-1 to DP-2 keeps its number, while identical displays in the
    // next test are still told apart.
    moved.write("card0-DP-2/status", "connected\n");
    moved.write("card0-DP-2/edid", edge);
    EXPECT_EQ(SysfsDisplayIdentifier(moved.path()).connectedDisplays().constFirst().displayID,
              displays[1].displayID);
}

TEST(SysfsDisplays, TwoIdenticalDisplaysGetDifferentNumbersAndBothAreTouchDisplays)
{
    TempDir drm;
    drm.write("card0-DP-1/edid", EdidBytes().build());   // no status file: EDID decides
    drm.write("card0-DP-2/edid", EdidBytes().build());
    const SysfsDisplayIdentifier identifier(drm.path());
    const auto displays = identifier.connectedDisplays();
    // Two identical EDIDs still yield two displays with distinct numbers, and each one counts as a
    // touch display.
    ASSERT_EQ(displays.size(), 2);
    EXPECT_NE(displays[0].displayID, displays[1].displayID);
    EXPECT_TRUE(identifier.isTouchDisplay(displays[0].displayID));
    EXPECT_TRUE(identifier.isTouchDisplay(displays[1].displayID));
}

TEST(SysfsDisplays, MissingRootGivesNoDisplays)
{
    // A root that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(SysfsDisplayIdentifier("/nonexistent/drm").connectedDisplays().isEmpty());
}

TEST(DisplayMatching, MatchesScreensByNameStyleAndEdidIdentity)
{
    const EdidInfo edge = *parseEdid(EdidBytes().build());
    const EdidInfo dell = *parseEdid(ordinaryMonitor().build());
    const QList<ConnectedDisplay> displays = {{"DP-1", dell, 11}, {"HDMI-A-1", edge, 22}};

    // Each expected list holds, for each screen in order, the index into displays that it matched,
    // or -1. The description fields are used as name, maker text, model text, serial text and
    // rotation.
    const struct {
        const char *what;
        QList<ScreenDescription> screens;
        QList<int> expected;
    } cases[] = {
        {"same names", {{"HDMI-A-1", "", "", "", 0}, {"DP-1", "", "", "", 0}}, {1, 0}},
        {"X11 modesetting names", {{"DP-1", "", "", "", 0}, {"HDMI-1", "", "", "", 0}}, {0, 1}},
        // amdgpu numbers outputs from 0, so only the EDID texts can tell;
        // Qt leaves a dash where the name's line feed was.
        {"EDID identity", {{"DisplayPort-0", "Dell Inc.", "DELL U2720Q", "7XK2", 0},
                           {"HDMI-A-0", "CRX", "XENEON EDGE-", "", 0}}, {0, 1}},
        {"contradicting model", {{"HDMI-A-1", "", "Other Monitor", "", 0}}, {-1}},
        {"contradicting serial", {{"DP-1", "", "DELL U2720Q", "9999", 0}}, {-1}},
        {"nothing in common", {{"VGA-1", "", "", "", 0}}, {-1}},
        {"one display per screen", {{"HDMI-A-1", "", "", "", 0}, {"HDMI-1", "", "", "", 0}}, {1, -1}},
        // The exact name outranks a looser one that came first.
        {"best evidence wins", {{"HDMI-1", "", "", "", 0}, {"HDMI-A-1", "", "", "", 0}}, {-1, 1}},
        {"no screens", {}, {}},
    };
    // HDMI-1 takes HDMI-A-1 only when no exact name claims that display, and a model or serial
    // that contradicts the EDID blocks a match by name.
    for (const auto &c : cases)
        EXPECT_EQ(matchScreensToDisplays(c.screens, displays), c.expected) << c.what;
}

TEST(DisplayMatching, IdentifyGivesNumbersVendorModelAndRotation)
{
    TempDir drm;
    drm.write("card0-HDMI-A-1/status", "connected\n");
    drm.write("card0-HDMI-A-1/edid", EdidBytes().build());
    const SysfsDisplayIdentifier identifier(drm.path());
    const quint32 edgeID = identifier.connectedDisplays().constFirst().displayID;

    // Virtual-1 matches nothing and gets a default identity; the HDMI-A-1 screen's rotation of 90
    // is carried into its identity.
    const auto identities = identifier.identify({{"Virtual-1", "", "", "", 0},
                                                 {"HDMI-A-1", "", "", "", 90}});
    ASSERT_EQ(identities.size(), 2);
    EXPECT_EQ(identities[0], DisplayIdentity{});
    EXPECT_FALSE(identities[0].isTouchDisplay());
    EXPECT_EQ(identities[1].displayID, edgeID);
    EXPECT_EQ(identities[1].vendor, 3672);
    EXPECT_EQ(identities[1].model, 60672);
    EXPECT_EQ(identities[1].connector, "HDMI-A-1");
    EXPECT_EQ(identities[1].monitorName, "XENEON EDGE");
    EXPECT_EQ(identities[1].rotation, 90);
    EXPECT_TRUE(identities[1].isTouchDisplay());
}

TEST(DisplayMatching, LocalizedNamePrefersTheDisplaysOwnName)
{
    DisplayIdentity known;
    known.monitorName = "XENEON EDGE";
    const ScreenDescription screen{"HDMI-1", "Dell Inc.", "DELL U2720Q ", "", 0};
    // The display's own EDID name wins over the screen's model; without it the model is used with
    // its trailing space trimmed, and without a model the screen name is used.
    EXPECT_EQ(localizedDisplayName(screen, known), "XENEON EDGE");
    EXPECT_EQ(localizedDisplayName(screen, DisplayIdentity{}), "DELL U2720Q");
    EXPECT_EQ(localizedDisplayName({"Virtual-1", "", "", "", 0}, DisplayIdentity{}), "Virtual-1");
}

TEST(DisplayMatching, CacheReadsTheMachineOnceUntilInvalidated)
{
    TempDir drm;
    drm.write("card0-DP-1/edid", EdidBytes().build());
    const SysfsDisplayIdentifier sysfs(drm.path());
    CachingDisplayIdentifier cache(sysfs);
    const quint32 id = cache.connectedDisplays().constFirst().displayID;

    // The unplug is written after the cache has read, so only invalidate makes it visible.
    drm.write("card0-DP-1/status", "disconnected\n");   // unplugged behind the cache's back
    EXPECT_TRUE(cache.isTouchDisplay(id));
    cache.invalidate();
    EXPECT_FALSE(cache.isTouchDisplay(id));
    EXPECT_TRUE(cache.connectedDisplays().isEmpty());
}
