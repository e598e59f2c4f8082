#pragma once

#include "platform/DisplayIdentity.h"

class QScreen;

namespace tavlora {

ScreenDescription describeScreen(const QScreen &screen);

// Every screen of the application, in the windowing system's order.
QList<ScreenDescription> describeScreens();

// The display number of a screen; 0 when its display is unknown.
quint32 vornDisplayID(const QScreen &screen, const DisplayIdentifier &identifier);

} // namespace tavlora
