/*
 * Checks that resourceFolder() takes TAVLORA_RESOURCES from the environment, cleaned of .. and the
 * trailing slash, and otherwise falls back to the source tree's resources when the installed
 * Widgets folder is missing or the source tree has one.
 */
#include "platform/Paths.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(Paths, ResourceFolderCanBeMovedByTheEnvironment)
{
    qputenv("TAVLORA_RESOURCES", "/opt/tavlora/../widgets-here/");
    const QString moved = tavlora::resourceFolder();
    qunsetenv("TAVLORA_RESOURCES");
    EXPECT_EQ(moved, "/opt/widgets-here");

    // Without it, the build tree uses the source tree's resources.
    if (!QDir(QStringLiteral(TAVLORA_INSTALL_DATADIR "/Widgets")).exists()
        || QDir(QStringLiteral(TAVLORA_RESOURCES_DIR "/Widgets")).exists()) {
        EXPECT_EQ(tavlora::resourceFolder(), QStringLiteral(TAVLORA_RESOURCES_DIR));
    }
}
