// A minimal X11 window manager for tests. It announces EWMH full-screen
// support, as desktop window managers do, and keeps windows out of a panel
// strip along the top of the screen, so no ordinary window covers the whole
// screen. It ignores every full-screen request, unless started with
// "grant": then it shows the window full screen as a desktop one would.
//
// Usage: refusing-wm PANEL_HEIGHT [grant]  (DISPLAY from the environment)
// Prints "ready" on standard output once it manages the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <set>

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

// Moves a window and tells it, as a managing window manager does even when
// nothing moved.
static void place(Display *display, Window window, int x, int y, int width, int height)
{
    XWindowChanges changes;
    changes.x = x;
    changes.y = y;
    changes.width = width;
    changes.height = height;
    changes.border_width = 0;
    XConfigureWindow(display, window, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &changes);
    XEvent notify{};
    notify.xconfigure.type = ConfigureNotify;
    notify.xconfigure.display = display;
    notify.xconfigure.event = window;
    notify.xconfigure.window = window;
    notify.xconfigure.x = x;
    notify.xconfigure.y = y;
    notify.xconfigure.width = width;
    notify.xconfigure.height = height;
    notify.xconfigure.border_width = 0;
    notify.xconfigure.above = None;
    notify.xconfigure.override_redirect = False;
    XSendEvent(display, window, False, StructureNotifyMask, &notify);
}

static void onSignal(int number)
{
    (void)number;
    stopping = 1;
}

int main(int argc, char **argv)
{
    const int panel = argc > 1 ? atoi(argv[1]) : 32;
    const bool grant = argc > 2 && std::strcmp(argv[2], "grant") == 0;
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
    const Atom wmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom features[] = {wmState, fullScreen, check, wmName, workarea};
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

    std::set<Window> fullScreenWindows;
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
            // A full-screen window keeps the whole screen, whatever it asks.
            if (fullScreenWindows.count(request->window)) {
                place(display, request->window, 0, 0, screenWidth, screenHeight);
                break;
            }
            int x = (request->value_mask & CWX) ? request->x : now.x;
            int y = (request->value_mask & CWY) ? request->y : now.y;
            const int width = (request->value_mask & CWWidth) ? request->width : now.width;
            int height = (request->value_mask & CWHeight) ? request->height : now.height;
            // Keep out of the panel strip.
            if (height > screenHeight - panel)
                height = screenHeight - panel;
            if (y < panel)
                y = panel;
            if (y + height > screenHeight)
                y = screenHeight - height;
            place(display, request->window, x, y, width, height);
            break;
        }
        case DestroyNotify:
            fullScreenWindows.erase(event.xdestroywindow.window);
            break;
        case ClientMessage: {
            // _NET_WM_STATE: data 0 is remove (0), add (1) or toggle (2),
            // data 1 and 2 the states. Refused by ignoring it, unless granting.
            const XClientMessageEvent *message = &event.xclient;
            if (!grant || message->message_type != wmState)
                break;
            const bool aboutFullScreen = Atom(message->data.l[1]) == fullScreen || Atom(message->data.l[2]) == fullScreen;
            if (!aboutFullScreen)
                break;
            const bool on = message->data.l[0] == 1 || (message->data.l[0] == 2);
            if (on) {
                fullScreenWindows.insert(message->window);
                XChangeProperty(display, message->window, wmState, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(&fullScreen), 1);
                place(display, message->window, 0, 0, screenWidth, screenHeight);
            } else {
                fullScreenWindows.erase(message->window);
                XDeleteProperty(display, message->window, wmState);
            }
            break;
        }
        default:
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
