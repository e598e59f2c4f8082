#include "shell/ui/ApplicationIcon.h"

#include "support/HostileFiles.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QImage>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(ApplicationIcon, BuiltInForEveryPanelAndWindowSize)
{
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        // Opaque in the middle: drawn, not an empty placeholder.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}

// The theme's own icon is read off the main thread: an SVG in its scalable
// folder draws at every size; a FIFO, a device or a huge file in its place
// ends the reading with no icon, and the built-in one stays.
TEST(ApplicationIcon, TheThemesOwnIconIsReadBounded)
{
    const QByteArray green = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\">"
                             "<rect width=\"8\" height=\"8\" fill=\"#00c85a\"/></svg>";
    const struct {
        const char *what;
        test::FileKind kind;
        bool drawn;
    } cases[] = {
        {"SVG", test::FileKind::regular, true},
        {"FIFO", test::FileKind::fifo, false},
        {"link to /dev/zero", test::FileKind::deviceLink, false},
        {"over the size limit", test::FileKind::overSize, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        test::makeFile(c.kind, dir.file(QStringLiteral("icons/hicolor/scalable/apps/tavlora.svg")), green,
                       4 * 1024 * 1024);
        IconThemeFolders folders;
        folders.themeFolders = {dir.file(QStringLiteral("icons"))};
        QObject context;
        std::optional<QIcon> loaded;
        loadThemeApplicationIcon(folders, &context, [&loaded](const QIcon &icon) { loaded = icon; });
        ASSERT_TRUE(test::waitUntil([&loaded] { return loaded.has_value(); }));
        EXPECT_EQ(loaded->isNull(), !c.drawn);
        if (!c.drawn)
            continue;
        for (const int size : {16, 64, 256}) {
            const QImage image = loaded->pixmap(QSize(size, size)).toImage();
            EXPECT_EQ(image.size(), QSize(size, size)) << size;
            EXPECT_EQ(image.pixelColor(size / 2, size / 2), QColor(0, 200, 90)) << size;
        }
    }
}

} // namespace
} // namespace tavlora
