/*
 * Swaps in a Qt message handler that appends warnings to a static, mutex-guarded list; the
 * destructor restores the previous handler and clears the list, so instances share one state and
 * must not overlap.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace tavlora::test {

// Collects the warnings this process logs (from any thread) while it lives;
// one at a time.
class MessageCapture {
public:
    MessageCapture() { s_previous = qInstallMessageHandler(&MessageCapture::handle); }
    ~MessageCapture()
    {
        qInstallMessageHandler(s_previous);
        const std::lock_guard lock(s_mutex);
        s_lines.clear();
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList warnings() const
    {
        const std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Other message types are dropped, not passed on to the previous handler.
        if (type != QtWarningMsg)
            return;
        const std::lock_guard lock(s_mutex);
        s_lines << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace tavlora::test
