#include "platform/linux/ui/ThemeIconImage.h"

#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

QImage decoded(const QString &url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
}

TEST(ThemeIconImage, DrawsAnIconFileAndNothingForWhatIsNoIcon)
{
    const test::TempDir dir;
    QImage square(128, 128, QImage::Format_ARGB32);
    square.fill(QColor(0, 200, 90));
    const QString png = dir.file(QStringLiteral("tool.png"));
    ASSERT_TRUE(square.save(png));

    const QImage drawn = decoded(themeIconImage(png));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.size(), QSize(64, 64));
    EXPECT_EQ(drawn.pixelColor(32, 32), QColor(0, 200, 90));

    const QString text = dir.write(QStringLiteral("not-an-image.png"), "hello");
    for (const QString &icon : {QString(), QStringLiteral("tavlora-no-such-icon-anywhere"), text,
                                dir.file(QStringLiteral("gone.png")), QStringLiteral("relative/tool.png")}) {
        SCOPED_TRACE(icon.toStdString());
        EXPECT_EQ(themeIconImage(icon), QString());
    }
}

} // namespace
} // namespace tavlora
