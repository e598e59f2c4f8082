#include "shell/ui/ApplicationIcon.h"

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

} // namespace
} // namespace tavlora
