#pragma once

#include <QString>

namespace tavlora {

// The per-user support folder: $XDG_DATA_HOME/Vorn (~/.local/share/Vorn).
// Not created here; whoever writes first creates it.
QString supportFolder();

// Where the included widget packages ("Widgets") and the widget SDK
// ("WidgetSDK") live: $TAVLORA_RESOURCES when set, else share/tavlora beside
// the installed executable, else the source tree's resources folder.
QString resourceFolder();

} // namespace tavlora
