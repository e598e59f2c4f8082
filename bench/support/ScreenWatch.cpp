/*
 * Watches a screen area for pixel changes on a background thread and drives the keyboard from the
 * caller's thread. The constructor opens two connections to the same server: the watching thread
 * uses only m_display, while grab() and pressKeys() use only m_control, so the two threads never
 * share a connection. watch() stops any earlier thread, stores the area and the ignored parts, and
 * starts run(). run() waits for damage events, re-reads and hashes the area, and appends a
 * timestamp under m_mutex whenever the hash differs. stop() raises the atomic flag and joins the
 * thread.
 */
#include "ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <cstring>
#include <functional>
#include <string_view>

namespace tavlora::bench {

namespace {

// Xlib types stay out of the header as void pointers; this casts them back.
Display *display(void *d) { return static_cast<Display *>(d); }

// The area's pixels from the server, or none when it could not be read.
XImage *readArea(Display *d, QRect area)
{
    // Reads from the root window, so the area is in screen coordinates; the ZPixmap format yields
    // rows of bytes_per_line bytes.
    return XGetImage(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                     AllPlanes, ZPixmap);
}

// A digest of the pixels with the ignored parts blanked.
std::size_t digest(XImage *image, QRect area, const QList<QRect> &ignored)
{
    // Assumes whole-byte pixels; a 24-bit depth normally comes back at 32 bits per pixel, giving
    // 4.
    const int bytesPerPixel = image->bits_per_pixel / 8;
    for (const QRect &part : ignored) {
        // Clips the part to the area, then shifts it into image coordinates. For example, area
        // (100,50) and part (120,60,10,10) become (20,10,10,10). A part outside the area
        // intersects to an empty rect, whose bottom is above its top, so no rows are blanked.
        const QRect blank = part.intersected(area).translated(-area.topLeft());
        for (int y = blank.top(); y <= blank.bottom(); ++y)
            std::memset(image->data + y * image->bytes_per_line + blank.left() * bytesPerPixel, 0,
                        std::size_t(blank.width() * bytesPerPixel));
    }
    // Hashes the whole buffer, row padding included; equal hashes count as no change.
    return std::hash<std::string_view>{}(
        std::string_view(image->data, std::size_t(image->bytes_per_line) * std::size_t(image->height)));
}

} // namespace

ScreenWatch::ScreenWatch(const char *name)
{
    m_display = XOpenDisplay(name);
    m_control = XOpenDisplay(name);
    // Either connection failing leaves m_ok false.
    if (!m_display || !m_control)
        return;
    int damageError = 0, event = 0, error = 0, major = 0, minor = 0;
    // m_damageEvent is the Damage extension's event base, which run() adds to XDamageNotify.
    m_ok = XDamageQueryExtension(display(m_display), &m_damageEvent, &damageError)
           && XTestQueryExtension(display(m_control), &event, &error, &major, &minor);
}

ScreenWatch::~ScreenWatch()
{
    // Joins the thread before the displays close, because run() is still using m_display.
    stop();
    if (m_display)
        XCloseDisplay(display(m_display));
    if (m_control)
        XCloseDisplay(display(m_control));
}

void ScreenWatch::watch(QRect area, QList<QRect> ignored)
{
    // Only one run() may use m_display, m_area and m_ignored at a time.
    stop();
    m_area = area;
    m_ignored = std::move(ignored);
    {
        // changes() and lastChange() can read from other threads, so clearing also takes the
        // mutex.
        std::lock_guard lock(m_mutex);
        m_changes.clear();
    }
    // After an earlier stop() the flag is still set, and the new thread would exit at once.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void ScreenWatch::stop()
{
    if (!m_thread.joinable())
        return;
    // run() checks the flag once per loop, and the poll waits at most 10 ms, so the join waits
    // roughly that long.
    m_stopping = true;
    m_thread.join();
}

void ScreenWatch::run()
{
    Display *d = display(m_display);
    // NonEmpty reports once when damage appears and stays quiet until the damage is subtracted.
    const Damage damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
    // The digest at start is the baseline. If this read fails, the first successful read counts as
    // a change.
    std::optional<std::size_t> shown;
    if (XImage *image = readArea(d, m_area)) {
        shown = digest(image, m_area, m_ignored);
        XDestroyImage(image);
    }
    pollfd server{ConnectionNumber(d), POLLIN, 0};
    while (!m_stopping) {
        // Xlib may already have queued events, so the poll happens only when none are pending; its
        // 10 ms timeout keeps m_stopping checked.
        if (!XPending(d))
            poll(&server, 1, 10);
        bool drawn = false;
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            drawn = drawn || event.type == m_damageEvent + XDamageNotify;
        }
        if (!drawn)
            continue;
        // Subtracts before reading, so drawing that happens during the read raises a fresh event.
        XDamageSubtract(d, damage, None, None);
        XImage *image = readArea(d, m_area);
        if (!image)
            continue;
        // Taken before hashing, so the hash time is not added to the moment.
        const Moment seen = std::chrono::steady_clock::now();
        const std::size_t now = digest(image, m_area, m_ignored);
        XDestroyImage(image);
        // Drawing that leaves the pixels as they were is not recorded.
        if (shown != now) {
            shown = now;
            std::lock_guard lock(m_mutex);
            m_changes.push_back(seen);
        }
    }
    XDamageDestroy(d, damage);
    // Sends the destroy request before the thread ends.
    XSync(d, False);
}

std::vector<Moment> ScreenWatch::changes() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

std::optional<Moment> ScreenWatch::lastChange() const
{
    std::lock_guard lock(m_mutex);
    if (m_changes.empty())
        return std::nullopt;
    return m_changes.back();
}

QImage ScreenWatch::grab() const
{
    XImage *image = readArea(display(m_control), m_area);
    if (!image)
        return {};
    // Assumes 32-bit server pixels laid out like RGB32; each row copies the shorter of the two
    // line lengths.
    QImage out(m_area.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.scanLine(y), image->data + y * image->bytes_per_line,
                    std::size_t(std::min<qsizetype>(out.bytesPerLine(), image->bytes_per_line)));
    XDestroyImage(image);
    return out;
}

std::optional<Moment> ScreenWatch::pressKeys(const QList<const char *> &keys) const
{
    Display *d = display(m_control);
    QList<KeyCode> codes;
    for (const char *key : keys) {
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key));
        // An unknown name aborts before any key goes out, so no key is left pressed.
        if (code == 0)
            return std::nullopt;
        codes.append(code);
    }
    // Taken before the first press is queued.
    const Moment sent = std::chrono::steady_clock::now();
    for (KeyCode code : codes)
        XTestFakeKeyEvent(d, code, True, CurrentTime);
    // Releases in reverse order, so the modifiers go up last, as in a real chord.
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    // Without the flush, the fake events could sit in Xlib's output buffer.
    XFlush(d);
    return sent;
}

} // namespace tavlora::bench
