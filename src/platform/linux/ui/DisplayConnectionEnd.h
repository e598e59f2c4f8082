#pragma once

#include <functional>

namespace tavlora {

// Tells, on the main thread, that the connection to the X server has
// broken (the server ended, or the link to it), whatever the log's rules
// let through. Qt's xcb plug-in ends the process with exit(1) as soon as
// it finds its connection in error, which it asks libxcb for
// (xcb_connection_has_error) each time its event loop handles the
// connection's events: `ended` runs within that question, when the answer
// is an error, before the plug-in goes on, while everything still stands.
// The program answers the question in libxcb's place and exports that
// answer (its link options), so that the plug-in's question reaches it.
// Once.
class DisplayConnectionEnd {
public:
    explicit DisplayConnectionEnd(std::function<void()> ended);
    ~DisplayConnectionEnd();
    DisplayConnectionEnd(const DisplayConnectionEnd &) = delete;
    DisplayConnectionEnd &operator=(const DisplayConnectionEnd &) = delete;

    // False without an X connection (another platform), or in a program
    // that does not export the answer: the end then goes unseen.
    bool isWatching() const { return m_watching; }

    // The connection's error state was asked for, and it is `error`.
    static void connectionAsked(const void *connection, int error);

private:
    std::function<void()> m_ended;
    const void *m_connection = nullptr;
    bool m_watching = false;
    bool m_told = false;
};

} // namespace tavlora
