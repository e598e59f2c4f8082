#pragma once

#include "shell/MainMenu.h"

class QWidget;

namespace tavlora {

// Sends a standard edit action (undo, cut, copy, paste, select all) to the
// control with keyboard focus. Inside a web view the page runs its own edit
// action, so a widget's text field gets it; otherwise the nearest of the
// control and its parents with a slot of the action's name takes it (a text
// field, or a view with an undo of its own such as the layout editor's).
// Returns false when none takes such an action.
bool sendEditAction(MenuAction action, QWidget *focus);

} // namespace tavlora
