#pragma once

#include "shell/MainMenu.h"

#include <QList>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tavlora {

// Turns menu descriptions into Qt menus: shortcuts are Ctrl + the entry's
// key; page items carry their tag as the action's data; the enabled state
// is asked again each time a menu opens.
struct MenuBuilder {
    std::function<void(const MenuEntry &)> trigger;
    std::function<bool(const MenuEntry &)> enabled;

    QMenu *menu(const MenuDescription &description, QWidget *parent) const;
    // Fills the bar (cleared first); returns every action made, for windows
    // that should answer the shortcuts while the bar is hidden.
    QList<QAction *> fill(QMenuBar &bar, const QList<MenuDescription> &menus) const;
};

} // namespace tavlora
