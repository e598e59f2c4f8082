// Another user's program on this computer, for the gate's tests: holds every
// port of 127.0.0.1 from FIRST to LAST and listens on LISTEN, counting the
// connections and bytes that reach it.
// Usage: tavlora_port_holder FIRST LAST LISTEN
// Writes "ready" once it holds them all, then "heard CONNECTIONS BYTES"
// each time that changes. A line "release" on its standard input lets the
// held ports go ("released"); it ends when its standard input closes, or by
// itself after ten minutes, should its test be gone.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        std::printf("cannot hold port %d: errno %d\n", port, errno);
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    std::vector<int> held;
    for (int port = std::atoi(argv[1]); port <= std::atoi(argv[2]); ++port)
        held.push_back(listenOn(port));
    const int listener = listenOn(std::atoi(argv[3]));
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
    long connections = 0;
    long bytes = 0;
    constexpr int lifetimeMs = 10 * 60 * 1000;
    while (::poll(watched.data(), watched.size(), lifetimeMs) > 0) {
        if (watched[0].revents != 0) {
            char line[64];
            if (::read(STDIN_FILENO, line, sizeof line) <= 0)
                return 0;
            for (const int fd : held)
                ::close(fd);
            held.clear();
            std::printf("released\n");
            std::fflush(stdout);
            continue;
        }
        if (watched[1].revents & POLLIN) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0)
                watched.push_back({client, POLLIN, 0}), connections += 1;
        }
        for (size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents & (POLLIN | POLLHUP)) {
                char buffer[4096];
                const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    bytes += got;
                } else {
                    ::close(watched[i].fd);
                    watched[i].fd = -1;   // no longer polled
                }
            }
        }
        std::printf("heard %ld %ld\n", connections, bytes);
        std::fflush(stdout);
    }
    return 0;
}
