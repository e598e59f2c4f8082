#include "model/LauncherFace.h"

#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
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
        test::ManualTime time;
        LauncherFaces faces(time, icons.image(), c.locale);
        EXPECT_EQ(drawnFace(faces, custom(c.path)), c.face);
    }

    // A built-in shows its own name and symbol, and no icon.
    test::ManualTime time;
    LauncherFaces faces(time);
    EXPECT_EQ(faces.face({QStringLiteral("com.apple.Terminal"), {}}), (LauncherFace{"Terminal", "terminal", {}}));
}

TEST(LauncherFaces, AnEntryIsReadOncePerChange)
{
    const test::TempDir dir;
    const QString path = dir.write("tool.desktop", "[Desktop Entry]\nType=Application\nExec=sh\nName=Tool\nIcon=tool\n");
    FakeIcons icons;
    test::ManualTime time;
    LauncherFaces faces(time, icons.image(), QStringLiteral("C"));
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
    test::ManualTime time;
    LauncherFaces faces(time, [gate](const QString &icon) {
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
    test::ManualTime time;
    LauncherFaces faces(time, {}, QStringLiteral("C"));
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

namespace {

// Draws an icon file as the theme reader does (its version taken before
// it is read: the picture is its bytes) and counts the drawings of each
// file; on the worker thread.
class CountedPictures {
public:
    LauncherFaces::IconImage image()
    {
        return [drawings = m_drawings](const QString &file) {
            {
                const std::lock_guard lock(drawings->mutex);
                ++drawings->byFile[file];
            }
            const FileVersion version = fileVersionOf(file);
            QFile picture(file);
            const QByteArray bytes = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
            return DrawnIcon{pictureOf(bytes), file, version};
        };
    }
    int of(const QString &file) const
    {
        const std::lock_guard lock(m_drawings->mutex);
        return m_drawings->byFile.value(file);
    }
    static QString pictureOf(const QByteArray &bytes)
    {
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    }

private:
    struct Drawings {
        std::mutex mutex;
        QHash<QString, int> byFile;
    };
    std::shared_ptr<Drawings> m_drawings = std::make_shared<Drawings>();
};

} // namespace

// An icon's folder may be a busy one (a theme's, ~/Downloads): files
// written beside the icons draw no launcher again, and a change of an icon
// file draws only its own launchers again, each once for the burst.
TEST(LauncherFaces, OnlyAChangeOfItsOwnFileDrawsAnIconAgain)
{
    const test::TempDir dir;
    const QString changing = dir.write("icons/tool.png", "first");
    const QString kept = dir.write("icons/kept.png", "kept");
    CountedPictures pictures;
    test::ManualTime time;
    LauncherFaces faces(time, pictures.image(), QStringLiteral("C"));
    const auto launcher = [&dir](const QString &name, const QString &icon) {
        return custom(dir.write("apps/" + name + ".desktop",
                                "[Desktop Entry]\nType=Application\nExec=sh\nName=Tool\nIcon=" + icon.toUtf8() + "\n"));
    };
    QList<LauncherConfiguration> launchers;
    for (int i = 0; i < 12; ++i)
        launchers << launcher(QStringLiteral("tool-%1").arg(i), changing);
    const LauncherConfiguration other = launcher(QStringLiteral("other"), kept);
    for (const LauncherConfiguration &shown : std::as_const(launchers))
        drawnFace(faces, shown);
    EXPECT_EQ(drawnFace(faces, other).icon, CountedPictures::pictureOf("kept"));
    ASSERT_EQ(pictures.of(changing), 12);

    // A write every 50 ms, each one seen by the watcher.
    for (int i = 0; i < 300; ++i) {
        dir.write(QStringLiteral("icons/other-%1.png").arg(i), "other");
        QCoreApplication::processEvents();
        time.advance(50);
    }
    // Written last: once its new picture shows, every other change was seen.
    dir.write("icons/tool.png", "second");
    const auto showsSecond = [&faces](const LauncherConfiguration &shown) {
        return faces.face(shown).icon == CountedPictures::pictureOf("second");
    };
    ASSERT_TRUE(test::waitUntil([&] {
        time.advance(LauncherFaces::iconCheckDelayMs);
        return !faces.drawingIcons() && std::all_of(launchers.cbegin(), launchers.cend(), showsSecond);
    }));
    // Once for the change; twice at most when the check fell between the
    // file's emptying and its writing.
    EXPECT_LE(pictures.of(changing), 12 + 2 * 12);
    EXPECT_EQ(pictures.of(kept), 1);
    EXPECT_EQ(faces.face(other).icon, CountedPictures::pictureOf("kept"));
}
