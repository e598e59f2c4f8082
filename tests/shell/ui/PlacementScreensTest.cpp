/*
 * Checks that currentPlacementScreens, given an identifier reporting no connected displays, still
 * yields one entry per Qt screen, with frames from each screen's geometry and available geometry
 * and a main-screen index pointing at the primary screen.
 */
#include "shell/ui/PlacementScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Reports an empty display list, so no screen can be matched to a display ID or a touch flag.
class NoDisplays final : public DisplayIdentifier {
public:
    QList<ConnectedDisplay> connectedDisplays() const override { return {}; }
};

} // namespace

TEST(PlacementScreens, DescribesEveryScreenWithItsFrames)
{
    const PlacementScreens placement = currentPlacementScreens(NoDisplays());
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(placement.screens.size(), screens.size());
    ASSERT_FALSE(screens.isEmpty());
    ASSERT_TRUE(placement.mainScreen);
    // mainScreen holds an index into QGuiApplication::screens(), so it is compared through that
    // list.
    EXPECT_EQ(screens[*placement.mainScreen], QGuiApplication::primaryScreen());

    const PlacementScreen &first = placement.screens.constFirst();
    EXPECT_EQ(first.displayID, 0u);   // no EDID known
    EXPECT_FALSE(first.touchDisplay);
    EXPECT_EQ(first.frame, QRectF(screens.constFirst()->geometry()));
    EXPECT_EQ(first.visibleFrame, QRectF(screens.constFirst()->availableGeometry()));
    // Without a known display the preview still gets a frame to centre on.
    PlacementWorld world;
    world.screens = placement.screens;
    world.mainScreen = placement.mainScreen;
    EXPECT_EQ(previewVisibleFrame(world), first.visibleFrame);
}
