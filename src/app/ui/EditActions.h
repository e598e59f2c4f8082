#pragma once

#include "app/MainMenu.h"

class QWidget;

namespace tavlora {

// Sends a standard edit action (undo, cut, copy, paste, select all) to the
// control with keyboard focus. Inside a web view the page runs its own edit
// action, so a widget's text field gets it; a native field gets its slot.
// Returns false when the focused control takes no such action.
bool sendEditAction(MenuAction action, QWidget *focus);

} // namespace tavlora
