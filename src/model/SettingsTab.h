#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// The settings window's tab, in sidebar order. The raw value is also the
// title shown.
enum class SettingsTab { general, layouts, packages };

QList<SettingsTab> allSettingsTabs();
QString rawValue(SettingsTab tab);
QString symbol(SettingsTab tab);
// Exactly one of the three raw values, case-sensitive; anything else is none.
std::optional<SettingsTab> settingsTabFromRawValue(const QString &raw);

} // namespace tavlora
