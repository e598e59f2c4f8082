#pragma once

#include "platform/WindowManagerState.h"

namespace tavlora {

// The EWMH full-screen state (_NET_WM_STATE_FULLSCREEN) of a window, read
// from the X server through the application's own connection.
class X11WindowManagerState final : public WindowManagerState {
public:
    std::optional<bool> fullScreen(quintptr nativeWindow) const override;
};

} // namespace tavlora
