/*
 * Builds Qt menus from menu descriptions: each entry becomes an action whose triggered signal
 * calls the builder's trigger with a copy of the entry, and the enabled function is asked at build
 * time and again on every aboutToShow. fill() rebuilds a whole menu bar and returns its actions.
 */
#include "shell/ui/MenuBuilder.h"

#include <QMenu>
#include <QMenuBar>

namespace tavlora {

QMenu *MenuBuilder::menu(const MenuDescription &description, QWidget *parent) const
{
    auto *menu = new QMenu(description.title, parent);
    QList<QPair<QAction *, MenuEntry>> entries;
    for (const MenuEntry &entry : description.entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        if (!entry.key.isEmpty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + entry.key.toUpper()));
        action->setData(entry.tag);
        // With no enabled function every entry is enabled.
        action->setEnabled(!enabled || enabled(entry));
        // trigger and enabled are copied into the lambdas, so changing the builder after building
        // does not affect these menus.
        QObject::connect(action, &QAction::triggered, menu, [trigger = trigger, entry] {
            if (trigger)
                trigger(entry);
        });
        entries.append({action, entry});
    }
    // The action and entry pairs are captured by value; the actions are children of the menu, so
    // they live as long as this connection.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [entries, enabled = enabled] {
        for (const auto &[action, entry] : entries)
            action->setEnabled(!enabled || enabled(entry));
    });
    return menu;
}

QList<QAction *> MenuBuilder::fill(QMenuBar &bar, const QList<MenuDescription> &menus) const
{
    for (QAction *old : bar.actions()) {
        // clear() only removes the actions; the old menus, children of the bar, are deleted here,
        // after the current event has been handled.
        if (QMenu *oldMenu = old->menu())
            oldMenu->deleteLater();
    }
    bar.clear();
    QList<QAction *> actions;
    for (const MenuDescription &description : menus) {
        QMenu *built = menu(description, &bar);
        bar.addMenu(built);
        for (QAction *action : built->actions()) {
            if (!action->isSeparator())
                actions.append(action);
        }
    }
    return actions;
}

} // namespace tavlora
