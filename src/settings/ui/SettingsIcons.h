#pragma once

#include <QIcon>

namespace tavlora {

// The few icons the settings window shows, drawn by the application itself
// so they appear the same with any icon theme, or with none installed.
enum class SettingsIcon { general, layouts, widgets, folder, undo, add, manage, more };

QIcon settingsIcon(SettingsIcon which);

} // namespace tavlora
