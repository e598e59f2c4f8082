#pragma once

#include <functional>

namespace tavlora {

// Tells, on the main thread, that the connection to the X server has
// broken (the server ended, or the link to it), whatever the log's rules
// let through. Qt's xcb plug-in ends the process with exit(1) as soon as
// its event loop sees the broken connection: `ended` runs before that, in
// the round of the loop that first sees it, while everything still stands.
// It looks at the connection's error state on every round of the loop,
// ahead of every source of Qt's; the loop must be GLib's, as Qt's is by
// default. Once.
class DisplayConnectionEnd {
public:
    explicit DisplayConnectionEnd(std::function<void()> ended);
    ~DisplayConnectionEnd();
    DisplayConnectionEnd(const DisplayConnectionEnd &) = delete;
    DisplayConnectionEnd &operator=(const DisplayConnectionEnd &) = delete;

    // False without an X connection (another platform), or when the event
    // loop is not GLib's (QT_NO_GLIB): the end then goes unseen.
    bool isWatching() const { return m_source != nullptr; }

    struct Source;   // the GLib source; known to the implementation alone

private:
    std::function<void()> m_ended;
    Source *m_source = nullptr;
};

} // namespace tavlora
