/*
 * Tests distributionVersion, which reads VERSION_ID from an os-release style file and gives it as
 * three dotted numbers. The cases show quotes of either kind stripped, missing parts padded with
 * zeros and leading zeros dropped, while four parts, text, no VERSION_ID or a missing file all
 * give "0.0.0". A second test runs every file kind behind a symbolic link.
 */
#include "settings/SystemVersion.h"

#include "support/HostileFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(SystemVersion, VersionIdOfTheOsReleaseFile)
{
    // "22.04" yields "22.4.0"; the VERSION_ID_LIKE case shows a key that merely starts with
    // VERSION_ID is not taken.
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
        // Each case rewrites the same file, so no earlier content carries over.
        const QString file = dir.write(QStringLiteral("os-release"), c.content);
        EXPECT_EQ(distributionVersion(file), QString::fromUtf8(c.version)) << c.content;
    }
    EXPECT_EQ(distributionVersion(dir.file(QStringLiteral("missing"))), QStringLiteral("0.0.0"));
}

// Only a regular file (also behind a link, as /etc/os-release usually is)
// is read, and only a small one.
TEST(SystemVersion, OnlyASmallRegularFileIsRead)
{
    using test::FileKind;
    test::forEachFileKind([](FileKind kind) {
        test::TempDir dir;
        makeFile(kind, dir.file(QStringLiteral("usr/os-release")), "VERSION_ID=\"12\"\n", 64 * 1024);
        // The link is followed, so a regular target still reads as "12.0.0" while every other kind
        // falls back to "0.0.0".
        QFile::link(dir.file(QStringLiteral("usr/os-release")), dir.file(QStringLiteral("os-release")));
        EXPECT_EQ(distributionVersion(dir.file(QStringLiteral("os-release"))),
                  kind == FileKind::regular ? QStringLiteral("12.0.0") : QStringLiteral("0.0.0"));
    });
}
