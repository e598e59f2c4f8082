#pragma once

#include <QIcon>

namespace tavlora {

// Tavlora's icon for its windows and tray item: the installed theme's icon
// when there is one, else the one built in.
QIcon applicationIcon();

} // namespace tavlora
