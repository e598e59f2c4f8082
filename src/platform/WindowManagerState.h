#pragma once

#include <QtGlobal>

#include <optional>

namespace tavlora {

// What the window manager itself says about a top-level window. The
// toolkit's own window state reports a request as granted at once; only
// the window manager knows whether it was carried out.
class WindowManagerState {
public:
    virtual ~WindowManagerState() = default;
    // Whether the window manager shows the window full screen; none when
    // that cannot be asked (another window system, or a window manager
    // without a full-screen state).
    virtual std::optional<bool> fullScreen(quintptr nativeWindow) const = 0;
};

} // namespace tavlora
