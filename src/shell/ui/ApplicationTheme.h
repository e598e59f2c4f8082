#pragma once

#include <QPalette>

namespace tavlora::VornTheme {

// The dashboard's dark colours as a palette for the application's own
// chrome: menus, the tray menu, dialogs, tool tips and plain controls.
QPalette applicationPalette();
// Sets that palette and the Fusion style (which follows the palette) for the
// whole application, so every window made afterwards is dark too.
void applyToApplication();

} // namespace tavlora::VornTheme
