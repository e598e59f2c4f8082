#pragma once

#include "platform/Error.h"

#include <QHostAddress>

namespace tavlora {

// A TCP port on an address of this machine that this process holds without
// listening: connections to it are refused, and no other program, another
// user's included, can bind it while it is held (no address reuse).
class HeldPort {
public:
    HeldPort() = default;
    ~HeldPort();
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    // Holds a free port of `address`: one the system picks, else one of a
    // few random tries above 1023 (the system's own range may be taken).
    Result<quint16> hold(const QHostAddress &address);
    bool held() const { return m_socket >= 0; }
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace tavlora
