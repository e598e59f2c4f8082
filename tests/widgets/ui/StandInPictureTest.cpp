/*
 * Checks standInPicture on sample sizes: images within the bound pass through at their size,
 * larger ones are shrunk within standInMaximumPixels keeping their proportions and content, and a
 * null image stays null.
 */
#include "widgets/ui/StandInPicture.h"

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(StandInPicture, KeepsATileAsShownAndALargePictureWithinTheBoundInItsProportions)
{
    const struct {
        const char *name;
        QSize shown;
        bool kept;
    } cases[] = {
        {"a tile of a page of twelve on the XENEON EDGE", {426, 360}, true},
        {"exactly the bound", {512, 512}, true},
        {"a widget filling the XENEON EDGE", {2560, 720}, false},
        {"a tall strip", {200, 4000}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage shown(c.shown, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::darkCyan);
        const QImage kept = standInPicture(shown);
        // The size is unchanged exactly in the kept cases; 2560 × 720 is 1,843,200 pixels and must
        // be scaled down.
        EXPECT_EQ(kept.size() == shown.size(), c.kept);
        EXPECT_LE(qint64(kept.width()) * kept.height(), standInMaximumPixels);
        // The allowed drift scales with the ratio: the 200 × 4000 strip has ratio 0.05, so it may
        // differ by only 0.001.
        EXPECT_NEAR(double(kept.width()) / kept.height(), double(shown.width()) / shown.height(),
                    0.02 * double(shown.width()) / shown.height());
        // The middle pixel shows that the content survives scaling, not just the size.
        EXPECT_EQ(kept.pixelColor(kept.width() / 2, kept.height() / 2), QColor(Qt::darkCyan));
    }
}

TEST(StandInPicture, NoPictureStaysNone)
{
    EXPECT_TRUE(standInPicture(QImage()).isNull());
}

} // namespace
} // namespace tavlora
