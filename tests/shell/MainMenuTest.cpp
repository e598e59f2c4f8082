/*
 * Checks the menus that mainMenu and trayMenu describe, and the pageForTag lookup. The helpers
 * reduce a MenuDescription to comparable data: titles gives one list per menu, and entryTitled
 * finds one entry by its title. The tests check the order of the entries, their shortcut keys and
 * tags, and whether they are enabled. They also check that no key is used twice across the menu
 * bar and that page tags outside the shown pages give no page.
 */
#include "shell/MainMenu.h"

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// Separators become "-", so a whole menu, separators included, compares as a single string list.
QStringList titles(const MenuDescription &menu)
{
    QStringList list;
    for (const MenuEntry &entry : menu.entries)
        list << (entry.separator ? QStringLiteral("-") : entry.title);
    return list;
}

// Returns the first entry with that title. A missing title throws, so the test fails instead of
// going on without an entry.
const MenuEntry &entryTitled(const MenuDescription &menu, const QString &title)
{
    for (const MenuEntry &entry : menu.entries) {
        if (entry.title == title)
            return entry;
    }
    throw std::runtime_error("no such entry");
}

TEST(MainMenuTest, ApplicationAndEditMenus)
{
    // Even a single shown page yields three menus, with View at index 2.
    const QList<MenuDescription> menus = mainMenu({Board::overview});
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0].title, QStringLiteral("Tavlora"));
    EXPECT_EQ(titles(menus[0]), (QStringList{"Settings…", "Check for Updates…", "-", "Quit Tavlora"}));
    EXPECT_EQ(entryTitled(menus[0], QStringLiteral("Settings…")).key, QStringLiteral(","));
    EXPECT_EQ(entryTitled(menus[0], QStringLiteral("Quit Tavlora")).key, QStringLiteral("q"));
    EXPECT_TRUE(entryTitled(menus[0], QStringLiteral("Check for Updates…")).key.isEmpty());
    EXPECT_EQ(menus[1].title, QStringLiteral("Edit"));
    QStringList keys;
    for (const MenuEntry &entry : menus[1].entries)
        keys << entry.key;
    EXPECT_EQ(titles(menus[1]), (QStringList{"Undo", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(keys, (QStringList{"z", "x", "c", "v", "a"}));
}

TEST(MainMenuTest, ViewMenuFollowsThePagesShown)
{
    struct Case {
        QList<Board> pages;
        QStringList pageItems;
        bool addPageEnabled;
    };
    const QList<Board> all = allBoards();
    // Add Page is enabled with three or four pages and disabled once all eight boards are shown.
    const QList<Case> cases{
        {all.mid(0, 3), {"Page 1", "Page 2", "Page 3"}, true},
        {all.mid(0, 4), {"Page 1", "Page 2", "Page 3", "Page 4"}, true},
        {all, {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Page 6", "Page 7", "Page 8"}, false},
    };
    for (const Case &c : cases) {
        const MenuDescription view = mainMenu(c.pages)[2];
        EXPECT_EQ(view.title, QStringLiteral("View"));
        const QStringList rest{"Add Page", "Settings…", "Edit Layouts…", "Manage Widgets…",
                               "Reload Widgets", "-", "Toggle Window Preview"};
        EXPECT_EQ(titles(view), c.pageItems + rest);
        // The page items come first, one per shown page, in the order of the pages list.
        for (int i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(view.entries[i].action, MenuAction::showPage);
            // The key is one-based and the tag is zero-based: the entry at index 0 has key "1" and
            // tag 0, and the one at index 2 has key "3" and tag 2.
            EXPECT_EQ(view.entries[i].key, QString::number(i + 1));
            EXPECT_EQ(view.entries[i].tag, i);
        }
        // menuEntryEnabled is given the page count, which decides Add Page; with 8 pages it must
        // be false.
        EXPECT_EQ(menuEntryEnabled(entryTitled(view, QStringLiteral("Add Page")), int(c.pages.size())),
                  c.addPageEnabled);
        // Reload Widgets does not depend on the page count: it stays enabled even at the full
        // eight.
        EXPECT_TRUE(menuEntryEnabled(entryTitled(view, QStringLiteral("Reload Widgets")), 8));
        EXPECT_EQ(entryTitled(view, QStringLiteral("Edit Layouts…")).key, QStringLiteral("l"));
        EXPECT_EQ(entryTitled(view, QStringLiteral("Reload Widgets")).key, QStringLiteral("r"));
        EXPECT_EQ(entryTitled(view, QStringLiteral("Toggle Window Preview")).key, QStringLiteral("w"));
        EXPECT_TRUE(entryTitled(view, QStringLiteral("Manage Widgets…")).key.isEmpty());
    }
}

TEST(MainMenuTest, EachShortcutBelongsToOneEntry)
{
    // The menus share one window, where a key claimed twice triggers nothing.
    QStringList keys;
    for (const MenuDescription &menu : mainMenu(allBoards())) {
        for (const MenuEntry &entry : menu.entries) {
            if (entry.key.isEmpty())
                continue;
            // On a duplicate, the message names the entry's title and key, so the clashing entry
            // can be found.
            EXPECT_FALSE(keys.contains(entry.key)) << entry.title.toStdString() << " " << entry.key.toStdString();
            keys << entry.key;
        }
    }
    EXPECT_TRUE(keys.contains(QStringLiteral(",")));
    // The comma belongs to the application menu's Settings…, so the View menu's Settings… must
    // carry no key.
    EXPECT_TRUE(entryTitled(mainMenu(allBoards())[2], QStringLiteral("Settings…")).key.isEmpty());
}

TEST(MainMenuTest, TrayMenuHasNoShortcuts)
{
    const MenuDescription tray = trayMenu();
    EXPECT_EQ(titles(tray), (QStringList{"Show Tavlora", "Settings…", "Toggle Window Preview", "-", "Quit Tavlora"}));
    for (const MenuEntry &entry : tray.entries)
        EXPECT_TRUE(entry.key.isEmpty());
}

TEST(MainMenuTest, PageTagsOutsideTheShownPagesDoNothing)
{
    const QList<Board> pages{Board::overview, Board::focus, Board::system};
    EXPECT_EQ(pageForTag(2, pages), Board::system);
    // With three pages, tag 3 is one past the last index, and a negative tag is also outside the
    // range.
    EXPECT_EQ(pageForTag(3, pages), std::nullopt);
    EXPECT_EQ(pageForTag(-1, pages), std::nullopt);
}

} // namespace
} // namespace tavlora
