/*
 * Checks that the settings tabs come in a fixed order, that each tab's raw value parses back to
 * that same tab, and which titles and symbols they yield.
 */
#include "model/SettingsTab.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(SettingsTab, CasesTitlesSymbolsAndStrictRawValues)
{
    EXPECT_EQ(allSettingsTabs(), QList<SettingsTab>({SettingsTab::general, SettingsTab::layouts, SettingsTab::packages}));
    QStringList titles, symbols;
    for (SettingsTab tab : allSettingsTabs()) {
        titles << rawValue(tab);
        symbols << symbol(tab);
        EXPECT_EQ(settingsTabFromRawValue(rawValue(tab)), tab);
    }
    EXPECT_EQ(titles, QStringList({"General", "Layouts", "Widgets"}));
    EXPECT_EQ(symbols, QStringList({"slider.horizontal.3", "rectangle.split.3x1", "puzzlepiece.extension"}));
    // Parsing is exact: other case, a leading space, empty text and the case name "packages" all
    // give no tab.
    for (const char *other : {"general", "packages", "widgets", "", " General"})
        EXPECT_EQ(settingsTabFromRawValue(other), std::nullopt) << other;
}
