/*
 * Tells whether a window is in the EWMH full-screen state by querying the X server over Qt's own
 * xcb connection. fullScreen interns the atoms it needs and checks that the first screen's root
 * lists the state among the supported ones. It then looks for the state in the window's
 * _NET_WM_STATE list. Every request waits for its reply, and an answer that cannot be known is
 * nullopt rather than false.
 */
#include "platform/linux/ui/X11WindowManagerState.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavlora {

namespace {

// xcb replies are allocated with malloc and must be released with free.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // only_if_exists is set, so an atom the server has never seen gives XCB_ATOM_NONE instead of
    // being created, and listHolds then answers false.
    const auto cookie = xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether an atom list property of the window holds `wanted`.
bool listHolds(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t wanted)
{
    if (property == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE)
        return false;
    // Reads at most 1024 32-bit items of type ATOM from the start of the property.
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

} // namespace

std::optional<bool> X11WindowManagerState::fullScreen(quintptr nativeWindow) const
{
    // With no X11 native interface, as on a non-xcb platform, or with no application, there is
    // nothing to ask.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || nativeWindow == 0)
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    const xcb_atom_t fullScreenState = atom(connection, "_NET_WM_STATE_FULLSCREEN");
    // Without the state, the toolkit places a full-screen window itself.
    if (!listHolds(connection, screen->root, atom(connection, "_NET_SUPPORTED"), fullScreenState))
        return std::nullopt;
    return listHolds(connection, xcb_window_t(nativeWindow), atom(connection, "_NET_WM_STATE"), fullScreenState);
}

} // namespace tavlora
