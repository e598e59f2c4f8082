#pragma once

// An X server of the benchmark's own (Xvfb), for benchmarks of what reaches
// the screen: started with -displayfd, so it picks a display number nobody
// uses, and ended with the object.

#include <csignal>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlora::bench {

class XvfbServer {
public:
    // Starts Xvfb with one screen of `screen` ("2560x1440x24"); check display().
    explicit XvfbServer(const char *screen)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_display = readDisplay(fds[0]);
        close(fds[0]);
    }
    ~XvfbServer()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // ":N", or none when the server did not come up within a minute.
    const std::optional<std::string> &display() const { return m_display; }

private:
    static std::optional<std::string> readDisplay(int fd)
    {
        std::string number;
        pollfd wait{fd, POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&wait, 1, 60'000) > 0) {
            char buffer[16];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, std::size_t(got));
        }
        if (number.find('\n') == std::string::npos)
            return std::nullopt;
        return ":" + number.substr(0, number.find('\n'));
    }

    pid_t m_pid = -1;
    std::optional<std::string> m_display;
};

} // namespace tavlora::bench
