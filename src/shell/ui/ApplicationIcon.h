#pragma once

#include "platform/IconTheme.h"

#include <QIcon>
#include <QObject>

#include <functional>

namespace tavlora {

// Tavlora's built-in icon, every size: what its windows and tray item show
// until the installed theme's own has been read.
QIcon applicationIcon();

// Reads the installed theme's "tavlora" icon off the main thread, through
// the bounded icon reader (a FIFO or a huge file in the theme neither blocks
// nor stops start-up), and hands it to `use` on the main thread while
// `context` lives: a null icon when the theme has none that can be drawn.
void loadThemeApplicationIcon(const IconThemeFolders &folders, QObject *context,
                              std::function<void(const QIcon &)> use);

} // namespace tavlora
