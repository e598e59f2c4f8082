#include "platform/PrivateFiles.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tavlora;

TEST(PrivateFiles, CreatesAnOwnerOnlyFolderAndOwnerOnlyFiles)
{
    const test::TempDir dir;
    const QString folder = dir.file("share/Vorn");
    ASSERT_TRUE(ensurePrivateFolder(folder).ok());
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A folder named with a trailing slash is private all the same.
    ASSERT_TRUE(ensurePrivateFolder(dir.file("other/Vorn/")).ok());
    EXPECT_EQ(QFileInfo(dir.file("other/Vorn")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString file = folder + "/note.json";
    ASSERT_TRUE(writePrivateFile(file, "{}").ok());
    EXPECT_EQ(dir.read("share/Vorn/note.json"), "{}");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

    // A file another program left open to others becomes private when we
    // replace it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(writePrivateFile(file, "[]").ok());
    EXPECT_EQ(dir.read("share/Vorn/note.json"), "[]");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(PrivateFiles, LeavesAnExistingFolderAloneAndReportsFailures)
{
    const test::TempDir dir;
    QDir().mkpath(dir.file("open"));
    QFile::setPermissions(dir.file("open"), QFile::Permissions(0x7755));
    ASSERT_TRUE(ensurePrivateFolder(dir.file("open")).ok());
    EXPECT_TRUE(QFileInfo(dir.file("open")).permissions() & QFile::ReadOther);

    dir.write("plain", "x");
    const Result<void> notAFolder = ensurePrivateFolder(dir.file("plain"));
    ASSERT_FALSE(notAFolder.ok());
    EXPECT_EQ(notAFolder.error().kind, WidgetError::Kind::fileSystem);

    const Result<void> noFolder = writePrivateFile(dir.file("missing/file.json"), "{}");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_FALSE(noFolder.error().message.isEmpty());
}
