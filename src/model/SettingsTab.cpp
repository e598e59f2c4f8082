/*
 * Maps each settings tab to its title text and symbol name, and back from a title. The reverse
 * look-up walks allSettingsTabs(), so a new tab needs both a case here and an entry in that list
 * before it can be found by title.
 */
#include "model/SettingsTab.h"

namespace tavlora {

QList<SettingsTab> allSettingsTabs()
{
    return {SettingsTab::general, SettingsTab::layouts, SettingsTab::packages};
}

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::layouts:
        return QStringLiteral("Layouts");
    case SettingsTab::packages:
        return QStringLiteral("Widgets");
    }
    // Reached only for a value outside the enum's three, which gives an empty string.
    return {};
}

QString symbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("slider.horizontal.3");
    case SettingsTab::layouts:
        return QStringLiteral("rectangle.split.3x1");
    case SettingsTab::packages:
        return QStringLiteral("puzzlepiece.extension");
    }
    return {};
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString &raw)
{
    for (SettingsTab tab : allSettingsTabs()) {
        // The comparison is exact, so "general" in lower case gives none.
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

} // namespace tavlora
