#pragma once

#include "model/Models.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavlora {

// Everything the main menu and the tray item can do.
enum class MenuAction {
    none,   // separators
    showSettings, checkForUpdates, quit,
    undo, cut, copy, paste, selectAll,
    showPage, addPage, showWidgets, showWidgetPackages, reloadWidgets, toggleWindow,
    showDashboard,
};

// One entry of a menu. `key` is the character used with Ctrl (empty: none).
struct MenuEntry {
    QString title;
    MenuAction action = MenuAction::none;
    QString key;
    int tag = -1;   // page items: the board's position among all boards
    bool separator = false;

    static MenuEntry line() { return {{}, MenuAction::none, {}, -1, true}; }
    bool operator==(const MenuEntry &) const = default;
};

struct MenuDescription {
    QString title;
    QList<MenuEntry> entries;
    bool operator==(const MenuDescription &) const = default;
};

inline constexpr int maximumPages = 8;

// The three menus of the menu bar for the pages shown: "Tavlora", "Edit",
// "View" (one page item per shown page, then the page and window items).
// Every key is used by one entry only.
QList<MenuDescription> mainMenu(const QList<Board> &pages);

// The tray item's menu (no shortcuts).
MenuDescription trayMenu();

// Whether an entry can be chosen now: "Add Page" only below eight pages.
bool menuEntryEnabled(const MenuEntry &entry, int shownPageCount);

// The page a page item shows; none when its page is no longer shown.
std::optional<Board> pageForTag(int tag, const QList<Board> &pages);

} // namespace tavlora
