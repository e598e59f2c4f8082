/*
 * Checks that distributionVersion takes VERSION_ID from an os-release file and gives three numeric
 * parts, padding missing ones with 0, turning 04 into 4, and accepting double, single or no
 * quotes. A missing key, a fourth part, a non-numeric value, a key that only begins with
 * VERSION_ID, or a missing file all give 0.0.0.
 */
#include "platform/SystemVersion.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(SystemVersion, VersionIdOfTheOsReleaseFile)
{
    const struct {
        const char *content;
        const char *version;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0"},
        {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "22.4.0"},
        {"VERSION_ID='39.1.2'\n", "39.1.2"},
        {"VERSION_ID=2023.1\n", "2023.1.0"},
        {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "0.0.0"},
        {"VERSION_ID=\"12.1.2.3\"\n", "0.0.0"},
        {"VERSION_ID=\"rolling\"\n", "0.0.0"},
        {"VERSION_ID_LIKE=\"7\"\n", "0.0.0"},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        const QString file = dir.write(QStringLiteral("os-release"), c.content);
        EXPECT_EQ(distributionVersion(file), QString::fromUtf8(c.version)) << c.content;
    }
    EXPECT_EQ(distributionVersion(dir.file(QStringLiteral("missing"))), QStringLiteral("0.0.0"));
}
