// A minimal X11 window manager for tests. It announces EWMH full-screen
// support, as desktop window managers do, but ignores every full-screen
// request, and keeps windows out of a panel strip along the top of the
// screen, so no window ever covers the whole screen.
//
// Usage: refusing-wm PANEL_HEIGHT  (DISPLAY from the environment)
// Prints "ready" on standard output once it manages the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/select.h>

static int otherManager = 0;

static int onStartupError(Display *display, XErrorEvent *error)
{
    (void)display;
    if (error->error_code == BadAccess)
        otherManager = 1;
    return 0;
}

// Windows vanish between a request and our answer; that is no error here.
static int ignoreErrors(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    return 0;
}

static volatile sig_atomic_t stopping = 0;

static void onSignal(int number)
{
    (void)number;
    stopping = 1;
}

int main(int argc, char **argv)
{
    const int panel = argc > 1 ? atoi(argv[1]) : 32;
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "refusing-wm: cannot open the display\n");
        return 1;
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int screenWidth = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);

    XSetErrorHandler(onStartupError);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (otherManager) {
        fprintf(stderr, "refusing-wm: another window manager runs\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);

    // EWMH: a supporting window and the states we claim to understand.
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom wmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom workarea = XInternAtom(display, "_NET_WORKAREA", False);
    Atom features[] = {
        XInternAtom(display, "_NET_WM_STATE", False),
        XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False),
        check, wmName, workarea,
    };
    const Window supporting = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&supporting, 1);
    XChangeProperty(display, supporting, check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&supporting, 1);
    XChangeProperty(display, supporting, wmName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char *>("refusing-wm"), 11);
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace, (unsigned char *)features,
                    (int)(sizeof features / sizeof features[0]));
    long area[4] = {0, panel, screenWidth, screenHeight - panel};
    XChangeProperty(display, root, workarea, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)area, 4);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);

    const int fd = ConnectionNumber(display);
    while (!stopping) {
        if (!XPending(display)) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            struct timeval wait = {0, 100000};
            select(fd + 1, &readable, NULL, NULL, &wait);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapRequest:
            XMapWindow(display, event.xmaprequest.window);
            break;
        case ConfigureRequest: {
            const XConfigureRequestEvent *request = &event.xconfigurerequest;
            XWindowAttributes now;
            if (!XGetWindowAttributes(display, request->window, &now))
                break;
            XWindowChanges changes;
            changes.x = (request->value_mask & CWX) ? request->x : now.x;
            changes.y = (request->value_mask & CWY) ? request->y : now.y;
            changes.width = (request->value_mask & CWWidth) ? request->width : now.width;
            changes.height = (request->value_mask & CWHeight) ? request->height : now.height;
            changes.border_width = 0;
            // Keep out of the panel strip.
            if (changes.height > screenHeight - panel)
                changes.height = screenHeight - panel;
            if (changes.y < panel)
                changes.y = panel;
            if (changes.y + changes.height > screenHeight)
                changes.y = screenHeight - changes.height;
            XConfigureWindow(display, request->window, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &changes);
            // The answer a managed client expects even when nothing moved.
            XEvent notify{};
            notify.xconfigure.type = ConfigureNotify;
            notify.xconfigure.display = display;
            notify.xconfigure.event = request->window;
            notify.xconfigure.window = request->window;
            notify.xconfigure.x = changes.x;
            notify.xconfigure.y = changes.y;
            notify.xconfigure.width = changes.width;
            notify.xconfigure.height = changes.height;
            notify.xconfigure.border_width = 0;
            notify.xconfigure.above = None;
            notify.xconfigure.override_redirect = False;
            XSendEvent(display, request->window, False, StructureNotifyMask, &notify);
            break;
        }
        case ClientMessage:
            // _NET_WM_STATE and every other request: refused by ignoring it.
            break;
        default:
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
