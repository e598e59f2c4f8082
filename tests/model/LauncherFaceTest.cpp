#include "model/LauncherFace.h"

#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Stands in for the icon theme: names the icon it was asked to draw and
// counts the reads.
struct FakeIcons {
    QStringList drawn;
    LauncherFaces::IconImage image()
    {
        return [this](const QString &icon) {
            drawn << icon;
            return icon == QStringLiteral("no-such-icon") ? QString() : QStringLiteral("data:image/png;base64,") + icon;
        };
    }
};

LauncherConfiguration custom(const QString &path)
{
    return {LauncherConfiguration::custom, path};
}

} // namespace

TEST(LauncherFaces, CustomEntriesShowTheirNameAndIcon)
{
    const test::TempDir dir;
    const QString marker = dir.write("marker-app.desktop",
                                     "[Desktop Entry]\nType=Application\nExec=sh\nName=Marker App\n"
                                     "Name[de]=Markierer\nName[de_CH]=Märker\nIcon=utilities-terminal\n");
    const QString plain = dir.write("plain.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nName=Plain Tool\n");
    const QString drawn = dir.write("drawn.desktop", QStringLiteral("[Desktop Entry]\nType=Application\nExec=sh\n"
                                                                     "Name=Drawn\nIcon=%1\n")
                                                         .arg(dir.file("icons/drawn.png"))
                                                         .toUtf8());
    const QString bare = dir.write("bare-tool.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nIcon=no-such-icon\n");
    struct Case {
        const char *what;
        QString locale;
        QString path;
        LauncherFace face;
    };
    const Case cases[] = {
        {"localised name, theme icon", "de_DE.UTF-8", marker,
         {"Markierer", "app", "data:image/png;base64,utilities-terminal"}},
        {"the country's own name first", "de_CH.UTF-8@euro", marker,
         {"Märker", "app", "data:image/png;base64,utilities-terminal"}},
        {"no translation for the locale", "fr_FR.UTF-8", marker,
         {"Marker App", "app", "data:image/png;base64,utilities-terminal"}},
        {"no Icon", "de_DE", plain, {"Plain Tool", "app", {}}},
        {"Icon as a path", "C", drawn, {"Drawn", "app", "data:image/png;base64," + dir.file("icons/drawn.png")}},
        {"no Name, an icon nothing draws", "C", bare, {"bare-tool", "app", {}}},
        {"missing entry: its file name", "C", dir.file("gone.desktop"), {"gone", "app", {}}},
        {"relative path", "C", "apps/x.desktop", {"x", "app", {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeIcons icons;
        LauncherFaces faces(icons.image(), c.locale);
        EXPECT_EQ(faces.face(custom(c.path)), c.face);
    }

    // A built-in shows its own name and symbol, and no icon.
    LauncherFaces faces;
    EXPECT_EQ(faces.face({QStringLiteral("com.apple.Terminal"), {}}), (LauncherFace{"Terminal", "terminal", {}}));
}

TEST(LauncherFaces, AnEntryIsReadOncePerChange)
{
    const test::TempDir dir;
    const QString path = dir.write("tool.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nName=Tool\nIcon=tool\n");
    FakeIcons icons;
    LauncherFaces faces(icons.image(), QStringLiteral("C"));
    for (int push = 0; push < 5; ++push)
        EXPECT_EQ(faces.face(custom(path)).name, "Tool");
    EXPECT_EQ(icons.drawn, QStringList{"tool"});

    // The file changes: read again.
    dir.write("tool.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nName=Tool Two\nIcon=tool-two\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(faces.face(custom(path)), (LauncherFace{"Tool Two", "app", "data:image/png;base64,tool-two"}));
    EXPECT_EQ(faces.face(custom(path)).name, "Tool Two");
    EXPECT_EQ(icons.drawn, (QStringList{"tool", "tool-two"}));
}
