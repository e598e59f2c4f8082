#include "platform/linux/ui/ThemeIconImage.h"

#include "support/HostileFiles.h"
#include "support/IconPictures.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QImage>
#include <QImageReader>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace tavlora {
namespace {

using test::decoded;
using test::middle;
using test::png;
using test::svg;

const QColor green(0, 200, 90);
const QColor red(220, 30, 30);

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A PNG whose header declares 100000 × 100000 pixels (with a right
// checksum): a few bytes that would ask for 40 GB once decoded.
QByteArray pixelBomb()
{
    QByteArray bytes = png(green, 4);
    const auto put = [&bytes](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char(value >> (24 - 8 * i));
    };
    put(16, 100000);   // IHDR width
    put(20, 100000);   // IHDR height
    put(29, crc32(bytes.mid(12, 17)));   // over the chunk's type and data
    return bytes;
}

// Ten levels of <use>, each drawing the level below ten times: 10^10 shapes.
QByteArray useBomb()
{
    QByteArray defs = "<rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= 10; ++level) {
        defs += "<g id=\"l" + QByteArray::number(level) + "\">";
        for (int copy = 0; copy < 10; ++copy)
            defs += "<use xlink:href=\"#l" + QByteArray::number(level - 1) + "\"/>";
        defs += "</g>";
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "viewBox=\"0 0 48 48\"><defs>" + defs + "</defs><use xlink:href=\"#l10\"/></svg>";
}

TEST(ThemeIconImage, DrawsIconFilesAndNothingForWhatIsNoIcon)
{
    const test::TempDir dir;
    const QImage drawn = decoded(themeIconImage(dir.write("tool.png", png(green)), {}));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.size(), QSize(64, 64));
    EXPECT_EQ(middle(drawn), green);

    const QString text = dir.write(QStringLiteral("not-an-image.png"), "hello");
    for (const QString &icon : {QString(), QStringLiteral("tavlora-no-such-icon-anywhere"), text,
                                dir.file(QStringLiteral("gone.png")), QStringLiteral("relative/tool.png")}) {
        SCOPED_TRACE(icon.toStdString());
        EXPECT_EQ(themeIconImage(icon, {}), QString());
    }
}

// SVG pictures draw at the size asked for, whatever size they declare.
TEST(ThemeIconImage, DrawsSvgAtTheSizeAskedFor)
{
    const test::TempDir dir;
    for (const QByteArray &size : {QByteArray("width=\"48\" height=\"48\""), QByteArray("width=\"100000000\" height=\"100000000\""),
                                   QByteArray()}) {
        SCOPED_TRACE(size.toStdString());
        const QImage drawn = decoded(themeIconImage(dir.write("tool.svg", svg(green, size)), {}));
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn.size(), QSize(64, 64));
        EXPECT_EQ(middle(drawn), green);
    }
}

// Files that are not small regular pictures are refused without blocking:
// a FIFO would never answer a read, /dev/zero never ends.
TEST(ThemeIconImage, RefusesHostileFilesAndPictures)
{
    const test::TempDir dir;
    test::forEachFileKind([&](test::FileKind kind) {
        const QString path = dir.file(QStringLiteral("hostile.png"));
        test::makeFile(kind, path, png(green), iconFileLimit);
        const bool drawable = kind == test::FileKind::regular;
        EXPECT_EQ(drawIconFile(path, 64).isNull(), !drawable);
    });

    QFile huge(dir.file(QStringLiteral("huge.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(png(green));
    ASSERT_TRUE(huge.resize(200 * 1024 * 1024));   // sparse: costs no disk
    huge.close();

    const QString external = dir.file(QStringLiteral("elsewhere.png"));
    ::mkfifo(QFile::encodeName(external).constData(), 0600);
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"200 MB file", huge.fileName()},
        {"pixel bomb", dir.write("bomb.png", pixelBomb())},
        {"use bomb", dir.write("bomb.svg", useBomb())},
        {"use loop", dir.write("loop.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                                           "<g id=\"a\"><use xlink:href=\"#a\"/></g></svg>")},
        {"picture from another file", dir.write("external.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                                "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image "
                                                                "width=\"9\" height=\"9\" xlink:href=\""
                                                                    + QFile::encodeName(external) + "\"/></svg>")},
        {"compressed SVG", dir.write("packed.svg", qCompress(svg(green)))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(drawIconFile(c.path, 64).isNull());
    }
    // The bomb is a well-formed picture: refused for its size alone.
    EXPECT_EQ(QImageReader(dir.file(QStringLiteral("bomb.png"))).size(), QSize(100000, 100000));
}

// Whether something holds the FIFO open for reading or waits in open() to.
// Opening it for writing tells, and lets such a reader go on to an empty read.
bool fifoHasReader(const QString &fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// An SVG icon draws from its own bytes only: whatever other file it names,
// however it names it, is never opened. A FIFO opened would hold the icon
// jobs, which run one at a time, for good.
TEST(ThemeIconImage, OpensNoFileAnSvgNames)
{
    const test::TempDir dir;
    const QString fifo = dir.file(QStringLiteral("private.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray inlineGreen = "data:image/png;base64," + png(green, 4).toBase64();
    const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                            "viewBox=\"0 0 48 48\">";
    const QByteArray naming = "<image width=\"48\" height=\"48\" xlink:href=\"" + QFile::encodeName(fifo) + "\"/>";
    const struct {
        const char *what;
        QByteArray svg;
        bool drawn;
    } cases[] = {
        {"inline picture", head + "<image width=\"48\" height=\"48\" xlink:href=\"" + inlineGreen + "\"/></svg>", true},
        {"file beside an inline picture", head + "<image width=\"48\" height=\"48\" href=\"" + inlineGreen
                                              + "\" xlink:href=\"" + QFile::encodeName(fifo) + "\"/></svg>", false},
        {"linked style sheet", "<?xml-stylesheet type=\"text/css\" href=\"" + QFile::encodeName(fifo) + "\"?>" + svg(green), false},
        {"inline SVG naming the file", head + "<image width=\"48\" height=\"48\" xlink:href=\"data:image/svg+xml;base64,"
                                           + QByteArray(head + naming + "</svg>").toBase64() + "\"/></svg>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.write(QStringLiteral("icon.svg"), c.svg);
        const QFuture<QImage> drawing = QtConcurrent::run([path] { return drawIconFile(path, 64); });
        bool opened = false;
        EXPECT_TRUE(test::waitUntil([&] {
            opened = fifoHasReader(fifo) || opened;
            return drawing.isFinished();
        }));
        EXPECT_FALSE(opened);
        const QImage drawn = drawing.isFinished() ? drawing.result() : QImage();
        EXPECT_EQ(!drawn.isNull(), c.drawn);
        if (c.drawn && !drawn.isNull()) {
            EXPECT_EQ(middle(drawn), green);
        }
    }
}

// A theme named by the desktop on top of hicolor, laid out as the
// freedesktop Icon Theme standard says, in a folder of the test's own.
class ThemeIcons : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.write(QStringLiteral("icons/Fixture/index.theme"),
                    "[Icon Theme]\nName=Fixture\nInherits=hicolor\nDirectories=48x48/apps,64x64/apps,scalable/apps\n\n"
                    "[48x48/apps]\nSize=48\nType=Fixed\n\n[64x64/apps]\nSize=64\nType=Fixed\n\n"
                    "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        m_folders.themeFolders = {m_dir.file(QStringLiteral("icons"))};
        m_folders.pixmapFolders = {m_dir.file(QStringLiteral("pixmaps"))};
        m_folders.theme = QStringLiteral("Fixture");
    }

    QString put(const QString &relative, const QByteArray &bytes) const { return m_dir.write(relative, bytes); }
    QString file(const QString &relative) const { return m_dir.file(relative); }
    QImage drawn(const QString &icon) const { return decoded(themeIconImage(icon, m_folders)); }

    test::TempDir m_dir;
    IconThemeFolders m_folders;
};

TEST_F(ThemeIcons, DrawsThemeIconsOfEveryKind)
{
    put(QStringLiteral("icons/Fixture/48x48/apps/sized.png"), png(red, 48));
    put(QStringLiteral("icons/Fixture/64x64/apps/sized.png"), png(green, 64));
    put(QStringLiteral("icons/Fixture/scalable/apps/vector.svg"), svg(green));
    put(QStringLiteral("icons/hicolor/256x256/apps/inherited.png"), png(green, 256));
    put(QStringLiteral("icons/hicolor/scalable/apps/inherited-vector.svg"), svg(green));
    put(QStringLiteral("pixmaps/loose.xpm"), test::square(green, 16, "XPM"));
    const struct {
        const char *icon;
        QSize size;
    } cases[] = {
        {"sized", {64, 64}},             // the folder made for 64 pixels, not the 48 one
        {"vector", {64, 64}},            // an SVG in the scalable folder
        {"vector.svg", {64, 64}},        // older entries name the file
        {"inherited", {64, 64}},         // from hicolor, which has no index here
        {"inherited-vector", {64, 64}},
        {"loose", {16, 16}},             // small pictures are not blown up
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.icon);
        const QImage image = drawn(QString::fromLatin1(c.icon));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(middle(image), green);
    }
}

// A theme icon that is no small regular picture is passed over or refused
// like any icon file, and the lookup ends with no icon: the launcher shows
// its letter. A FIFO that were opened would hold this test forever.
TEST_F(ThemeIcons, HostileThemeFilesEndWithoutAnIcon)
{
    const QString inTheme = QStringLiteral("icons/hicolor/64x64/apps/hostile.png");
    test::forEachFileKind([&](test::FileKind kind) {
        test::makeFile(kind, file(inTheme), png(green), iconFileLimit);
        EXPECT_EQ(drawn(QStringLiteral("hostile")).isNull(), kind != test::FileKind::regular);
    });
    QFile huge(file(inTheme));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(huge.resize(200 * 1024 * 1024));
    huge.close();
    EXPECT_TRUE(drawn(QStringLiteral("hostile")).isNull());

    // An index that never answers is no index: hicolor is still looked at.
    QFile::remove(file(QStringLiteral("icons/Fixture/index.theme")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(QStringLiteral("icons/Fixture/index.theme"))).constData(), 0600), 0);
    put(QStringLiteral("icons/hicolor/48x48/apps/plain.png"), png(green, 48));
    EXPECT_EQ(middle(drawn(QStringLiteral("plain"))), green);
}

} // namespace
} // namespace tavlora
