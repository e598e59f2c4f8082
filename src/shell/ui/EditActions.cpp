/*
 * Routes the Edit menu's undo, cut, copy, paste and select-all to whatever has keyboard focus:
 * editAction() maps each one to a web page action and a slot name, and sendEditAction() tries a
 * web view ancestor first, then the nearest widget with a matching slot.
 */
#include "shell/ui/EditActions.h"

#include <QByteArray>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <optional>

namespace tavlora {

namespace {

struct EditAction {
    QWebEnginePage::WebAction web;
    const char *slot;
};

std::optional<EditAction> editAction(MenuAction action)
{
    switch (action) {
    case MenuAction::undo:
        return EditAction{QWebEnginePage::Undo, "undo"};
    case MenuAction::cut:
        return EditAction{QWebEnginePage::Cut, "cut"};
    case MenuAction::copy:
        return EditAction{QWebEnginePage::Copy, "copy"};
    case MenuAction::paste:
        return EditAction{QWebEnginePage::Paste, "paste"};
    case MenuAction::selectAll:
        return EditAction{QWebEnginePage::SelectAll, "selectAll"};
    // Any other menu action has no edit meaning, so sendEditAction() returns false for it.
    default:
        return std::nullopt;
    }
}

} // namespace

bool sendEditAction(MenuAction action, QWidget *focus)
{
    const auto edit = editAction(action);
    if (!edit || !focus)
        return false;
    // A web view's keyboard focus sits in a child that stands for the page
    // and has no edit slots of its own.
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<QWebEngineView *>(w)) {
            // A web view without a page ends the search here rather than falling through to the
            // slot search.
            if (!view->page())
                return false;
            // Counts as taken as soon as it is triggered; the page does not report whether
            // anything was undone or copied.
            view->page()->triggerAction(edit->web);
            return true;
        }
    }
    // indexOfSlot needs the full signature, so "copy" becomes "copy()"; invokeMethod then takes
    // the bare name.
    const QByteArray signature = QByteArray(edit->slot) + "()";
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (w->metaObject()->indexOfSlot(signature.constData()) >= 0)
            return QMetaObject::invokeMethod(w, edit->slot);
    }
    return false;
}

} // namespace tavlora
