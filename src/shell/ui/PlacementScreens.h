#pragma once

#include "app/DashboardPlacement.h"
#include "platform/DisplayIdentity.h"

namespace tavlora {

struct PlacementScreens {
    QList<PlacementScreen> screens;   // QGuiApplication::screens() order
    std::optional<int> mainScreen;    // the primary screen
};

// The application's screens as the placement sees them, each with its
// display number and whether it is a XENEON EDGE.
PlacementScreens currentPlacementScreens(const DisplayIdentifier &identifier);

} // namespace tavlora
