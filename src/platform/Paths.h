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

// The udev rule that gives the seated user the touch controller: installed
// under share/tavlora/packaging beside the executable, else the source
// tree's; empty when neither exists.
QString udevRuleFile();

// A helper program installed beside the running executable (the same folder
// in the build tree and under bin when installed).
QString helperProgram(const QString &name);

// The per-user config folder: $XDG_CONFIG_HOME/Tavlora (~/.config/Tavlora).
QString userConfigFolder();

// The settings file of small per-user defaults (update checks):
// Tavlora.conf in the config folder.
QString userDefaultsFile();

// Qt's own per-user settings (the file dialogs' history, "QtProject.conf")
// go to the config folder instead of beside every other program's: what
// Tavlora writes goes with that folder. For the whole process; before the
// first file dialog.
void keepQtSettingsInConfigFolder();

} // namespace tavlora
