#include "model/LauncherFace.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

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
            return DrawnIcon{icon == QStringLiteral("no-such-icon") ? QString()
                                                                   : QStringLiteral("data:image/png;base64,") + icon,
                             {}};
        };
    }
};

LauncherConfiguration custom(const QString &path)
{
    return {LauncherConfiguration::custom, path};
}

// Holds the threads that pass it until it is opened.
class Gate {
public:
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// The face once its icon has been drawn.
LauncherFace drawnFace(LauncherFaces &faces, const LauncherConfiguration &configuration)
{
    faces.face(configuration);
    EXPECT_TRUE(test::waitUntil([&faces] { return !faces.drawingIcons(); }));
    return faces.face(configuration);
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
        EXPECT_EQ(drawnFace(faces, custom(c.path)), c.face);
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
        EXPECT_EQ(drawnFace(faces, custom(path)).name, "Tool");
    EXPECT_EQ(icons.drawn, QStringList{"tool"});

    // The file changes: read again.
    dir.write("tool.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nName=Tool Two\nIcon=tool-two\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(drawnFace(faces, custom(path)), (LauncherFace{"Tool Two", "app", "data:image/png;base64,tool-two"}));
    EXPECT_EQ(faces.face(custom(path)).name, "Tool Two");
    EXPECT_EQ(icons.drawn, (QStringList{"tool", "tool-two"}));
}

// Drawing an icon never holds the main thread: the face answers at once
// without the icon, the main thread goes on while the drawing waits, and
// the icon follows with one change.
TEST(LauncherFaces, IconsAreDrawnOffTheMainThread)
{
    const test::TempDir dir;
    const QString path = dir.write("slow.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nName=Slow\nIcon=slow\n");
    const auto gate = std::make_shared<Gate>();
    const auto openAtEnd = qScopeGuard([gate] { gate->open(); });   // also when a check fails early
    LauncherFaces faces([gate](const QString &icon) {
        gate->pass();
        return DrawnIcon{QStringLiteral("data:image/png;base64,") + icon, {}};
    }, QStringLiteral("C"));
    int changes = 0;
    faces.setChangedCallback([&changes] { ++changes; });

    EXPECT_EQ(faces.face(custom(path)), (LauncherFace{"Slow", "app", {}}));
    EXPECT_TRUE(faces.drawingIcons());
    bool queuedCallRan = false;
    QTimer::singleShot(0, [&] { queuedCallRan = true; });
    ASSERT_TRUE(test::waitUntil([&] { return queuedCallRan; }));
    EXPECT_TRUE(faces.drawingIcons());   // still drawing meanwhile
    EXPECT_EQ(faces.face(custom(path)).icon, QString());
    EXPECT_EQ(changes, 0);

    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return changes == 1; }));
    EXPECT_FALSE(faces.drawingIcons());
    EXPECT_EQ(faces.face(custom(path)).icon, "data:image/png;base64,slow");
}

// An entry that changed reports it once, until it is read again: a folder
// that keeps changing for other files, while the launcher is no longer
// shown, does not push every widget's state again on each change.
TEST(LauncherFaces, AChangedEntryReportsItOnceUntilReadAgain)
{
    const test::TempDir dir;
    const QByteArray tool = "[Desktop Entry]\nType=Application\nExec=sh\nName=Tool\n";
    const QString gone = dir.write("gone.desktop", tool);   // shown once, then no more
    const QString shown = dir.write("shown.desktop", tool);
    LauncherFaces faces({}, QStringLiteral("C"));
    int changes = 0;
    faces.setChangedCallback([&changes] { ++changes; });
    faces.face(custom(gone));
    faces.face(custom(shown));

    dir.write("gone.desktop", tool + "Comment=Edited\n");
    ASSERT_TRUE(test::waitUntil([&] { return changes >= 1; }));
    for (const char *other : {"notes-1.txt", "notes-2.txt", "notes-3.txt"})
        dir.write(other, "other file");
    // Reported after the other files, as the watcher tells in order.
    dir.write("shown.desktop", tool + "Comment=Edited\n");
    ASSERT_TRUE(test::waitUntil([&] { return changes >= 2; }));
    EXPECT_EQ(changes, 2);

    // Read again, the entry reports its next change.
    EXPECT_EQ(faces.face(custom(shown)).name, "Tool");
    dir.write("shown.desktop", tool + "Comment=Edited again\n");
    ASSERT_TRUE(test::waitUntil([&] { return changes >= 3; }));
    EXPECT_EQ(changes, 3);
}
