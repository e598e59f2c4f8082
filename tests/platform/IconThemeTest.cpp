/*
 * Checks findThemeIcon against a fixture of theme folders and a pixmap folder in a temporary
 * directory. A theme's index.theme decides which size folders exist and which theme it inherits.
 * The lookup should prefer the named theme, the nearest size, and the earlier folder, then fall
 * back to hicolor and loose pixmaps. Names that look like paths, and files that are not regular,
 * must never be returned. A further test checks that IconThemeFolders::fromEnvironment derives
 * both folder lists from the XDG data variables.
 */
#include "platform/IconTheme.h"

#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;

namespace {

class IconThemeTest : public ::testing::Test {
protected:
    IconThemeTest()
    {
        // The order is the search order, so a user-icons copy must shadow a system-icons copy with
        // the same relative path.
        m_folders.themeFolders = {m_dir.file("user-icons"), m_dir.file("system-icons")};
        m_folders.pixmapFolders = {m_dir.file("pixmaps")};
    }

    // Writes placeholder bytes, since no test here opens the picture, and returns the full path.
    QString put(const QString &relative) const { return m_dir.write(relative, "picture"); }
    std::optional<QString> find(const QString &name, int size = 64) const { return findThemeIcon(m_folders, name, size); }

    test::TempDir m_dir;
    IconThemeFolders m_folders;
};

TEST_F(IconThemeTest, PrefersTheThemeTheSizeAndTheFirstFolder)
{
    // Desk has fixed folders at 32 and 72 and a scalable folder covering 16 to 256, which is why a
    // 64 request can match several of them.
    m_dir.write("system-icons/Desk/index.theme",
                "[Icon Theme]\nInherits=Base\nDirectories=32x32/apps,72x72/apps,scalable/apps\n"
                "[32x32/apps]\nSize=32\n[72x72/apps]\nSize=72\n"
                "[scalable/apps]\nSize=48\nType=Scalable\nMinSize=16\nMaxSize=256\n");
    // Base and Desk inherit each other, so the inheritance walk has to stop on a theme it has
    // already visited.
    m_dir.write("system-icons/Base/index.theme", "[Icon Theme]\nInherits=Desk\nDirectories=64x64/apps\n[64x64/apps]\nSize=64\nType=Fixed\n");
    m_folders.theme = "Desk";

    const QString nearest = put("system-icons/Desk/72x72/apps/nearest.png");
    put("system-icons/Desk/32x32/apps/nearest.png");
    const QString vector = put("system-icons/Desk/scalable/apps/vector.svg");
    put("system-icons/Desk/32x32/apps/vector.png");
    const QString inherited = put("system-icons/Base/64x64/apps/inherited.png");
    const QString user = put("user-icons/Desk/72x72/apps/shadowed.png");
    put("system-icons/Desk/72x72/apps/shadowed.png");
    const QString fallback = put("system-icons/hicolor/48x48/apps/fallback.png");
    const QString loose = put("pixmaps/loose.xpm");

    EXPECT_EQ(find("nearest"), nearest);       // 72 is nearer to 64 than 32
    EXPECT_EQ(find("nearest", 30), m_dir.file("system-icons/Desk/32x32/apps/nearest.png"));   // within its threshold
    EXPECT_EQ(find("vector"), vector);         // the scalable folder covers 64
    EXPECT_EQ(find("inherited"), inherited);   // Base inherits Desk again: the loop ends
    EXPECT_EQ(find("shadowed"), user);         // the user's folder comes first
    EXPECT_EQ(find("fallback"), fallback);     // hicolor, even with no index of its own
    EXPECT_EQ(find("loose"), loose);
    // None of these may resolve. Empty and missing names have nothing to find, a 1000-character
    // name is too long, and names carrying "/" or ".." would reach outside a size folder.
    for (const QString &name : {QString("missing"), QString(), QString("../Desk/72x72/apps/nearest"),
                                QString("72x72/apps/nearest"), QString(".."), QString(1000, u'n')}) {
        SCOPED_TRACE(name.left(40).toStdString());
        EXPECT_EQ(find(name), std::nullopt);
    }
}

// Only regular files (or links to them) are chosen; anything else is passed
// over for the next picture, which is never opened here.
TEST_F(IconThemeTest, PassesOverWhatIsNoRegularFile)
{
    QDir().mkpath(m_dir.file("system-icons/hicolor/64x64/apps"));
    // A directory named tool.png sits in a 48 folder, nearer to 64 than 32 is, yet it must be
    // skipped.
    QDir().mkpath(m_dir.file("system-icons/hicolor/48x48/apps/tool.png"));
    // A FIFO with no writer, at the exact size: opening it would block, so it has to be rejected
    // by its type alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.file("system-icons/hicolor/64x64/apps/tool.png")).constData(), 0600), 0);
    // A link to an endless device, which must be refused even though it is a link.
    ASSERT_TRUE(QFile::link("/dev/zero", m_dir.file("system-icons/hicolor/64x64/apps/tool.svg")));
    const QString picture = put("system-icons/hicolor/32x32/apps/tool.png");
    // All three nearer candidates are passed over, leaving the 32 px regular file.
    EXPECT_EQ(find("tool"), picture);
}

TEST(IconThemeFolders, FollowTheSessionsDataFolders)
{
    const test::TempDir dir;
    // The caller's values are saved so this test can put them back, including the case where a
    // variable was unset.
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("home-data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.file("a") + ':' + dir.file("b")));
    const IconThemeFolders folders = IconThemeFolders::fromEnvironment("Desk");
    const auto restore = [](const char *name, const QByteArray &value) {
        // A null QByteArray means the variable was unset before, which is different from set but
        // empty.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_DATA_HOME", home);
    restore("XDG_DATA_DIRS", dirs);
    EXPECT_EQ(folders.theme, "Desk");
    // ~/.icons comes ahead of the data folders, then the data home, then each XDG_DATA_DIRS entry
    // in order, each with /icons appended.
    EXPECT_EQ(folders.themeFolders,
              (QStringList{QDir::homePath() + "/.icons", dir.file("home-data/icons"), dir.file("a/icons"), dir.file("b/icons")}));
    EXPECT_EQ(folders.pixmapFolders, (QStringList{dir.file("home-data/pixmaps"), dir.file("a/pixmaps"), dir.file("b/pixmaps")}));
}

} // namespace
