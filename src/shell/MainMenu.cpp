/*
 * Builds the menu bar's three menus and the tray menu as plain MenuDescription data. The View menu
 * gets one "Page n" item per board in `pages`, ahead of its fixed items. menuEntryEnabled decides,
 * for a given page count, whether an entry can be chosen. pageForTag maps a page item's tag back
 * to a board, and gives none when the tag falls outside the list.
 */
#include "shell/MainMenu.h"

namespace tavlora {

QList<MenuDescription> mainMenu(const QList<Board> &pages)
{
    using A = MenuAction;
    const MenuDescription application{QStringLiteral("Tavlora"), {
        {QStringLiteral("Settings…"), A::showSettings, QStringLiteral(",")},
        {QStringLiteral("Check for Updates…"), A::checkForUpdates, {}},
        MenuEntry::line(),
        {QStringLiteral("Quit Tavlora"), A::quit, QStringLiteral("q")},
    }};
    const MenuDescription edit{QStringLiteral("Edit"), {
        {QStringLiteral("Undo"), A::undo, QStringLiteral("z")},
        {QStringLiteral("Cut"), A::cut, QStringLiteral("x")},
        {QStringLiteral("Copy"), A::copy, QStringLiteral("c")},
        {QStringLiteral("Paste"), A::paste, QStringLiteral("v")},
        {QStringLiteral("Select All"), A::selectAll, QStringLiteral("a")},
    }};

    MenuDescription view{QStringLiteral("View"), {}};
    // The digit key and the tag both come from the page number. A board whose pageNumber is 3 gets
    // the title "Page 3", Ctrl+3, and tag 2, and pageForTag then reads pages[2].
    for (const Board board : pages) {
        const int number = pageNumber(board);
        view.entries.append({QStringLiteral("Page ") + QString::number(number), A::showPage,
                             QString::number(number), number - 1});
    }
    view.entries.append({
        {QStringLiteral("Add Page"), A::addPage, {}},
        // Ctrl+, belongs to the Tavlora menu's "Settings…": all menus live in
        // one window, where two actions on one key cancel each other out.
        {QStringLiteral("Settings…"), A::showSettings, {}},
        {QStringLiteral("Edit Layouts…"), A::showWidgets, QStringLiteral("l")},
        {QStringLiteral("Manage Widgets…"), A::showWidgetPackages, {}},
        {QStringLiteral("Reload Widgets"), A::reloadWidgets, QStringLiteral("r")},
        MenuEntry::line(),
        {QStringLiteral("Toggle Window Preview"), A::toggleWindow, QStringLiteral("w")},
    });
    return {application, edit, view};
}

MenuDescription trayMenu()
{
    using A = MenuAction;
    return {QStringLiteral("Tavlora"), {
        {QStringLiteral("Show Tavlora"), A::showDashboard, {}},
        {QStringLiteral("Settings…"), A::showSettings, {}},
        {QStringLiteral("Toggle Window Preview"), A::toggleWindow, {}},
        MenuEntry::line(),
        {QStringLiteral("Quit Tavlora"), A::quit, {}},
    }};
}

bool menuEntryEnabled(const MenuEntry &entry, int shownPageCount)
{
    // Only "Add Page" is ever disabled, and only once the shown count reaches maximumPages: 7
    // shown pages leave it enabled, 8 disable it.
    return entry.action != MenuAction::addPage || shownPageCount < maximumPages;
}

std::optional<Board> pageForTag(int tag, const QList<Board> &pages)
{
    // Entries that are not page items keep tag -1, so they land here along with tags past the end
    // of a shorter page list.
    if (tag < 0 || tag >= pages.size())
        return std::nullopt;
    return pages[tag];
}

} // namespace tavlora
