#pragma once

// What reaches an X server's screen, watched from a thread of its own with
// a connection of its own, so the program under measurement is neither
// stopped nor slowed by the watching: every time the server reports drawing
// in an area, the area is read back and a change of its pixels is noted
// with the moment it was seen. Parts of the area can be left out (a page
// indicator that fades on its own).

#include <QImage>
#include <QList>
#include <QRect>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tavlora::bench {

using Moment = std::chrono::steady_clock::time_point;

class ScreenWatch {
public:
    // Opens its own connection to `display` (DISPLAY when empty); check ok().
    explicit ScreenWatch(const char *display = nullptr);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch &) = delete;
    ScreenWatch &operator=(const ScreenWatch &) = delete;

    // The server answers and has the Damage extension.
    bool ok() const { return m_ok; }

    // Starts watching `area` (root window coordinates) without `ignored`.
    void watch(QRect area, QList<QRect> ignored);
    void stop();

    // The moments the area's pixels changed since watching started.
    std::vector<Moment> changes() const;
    // The last change, if any.
    std::optional<Moment> lastChange() const;

    // The area as the server shows it now (read on the calling thread,
    // through a connection of its own).
    QImage grab() const;

    // Presses and releases a key with modifiers through the XTEST extension,
    // as a keyboard would; the moment the press left for the server.
    // `keys` are X key symbol names, modifiers first ("Control_L", "2").
    std::optional<Moment> pressKeys(const QList<const char *> &keys) const;

private:
    void run();

    void *m_display = nullptr;   // the watching thread's Display
    void *m_control = nullptr;   // the caller's Display (grabs, keys)
    bool m_ok = false;
    int m_damageEvent = 0;
    QRect m_area;
    QList<QRect> m_ignored;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<Moment> m_changes;
};

} // namespace tavlora::bench
