#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tavlora {

// The IPv4 addresses of the network interfaces, asked of the kernel over
// one routing netlink socket kept open between readings.
class Ipv4AddressTable {
public:
    Ipv4AddressTable() = default;
    ~Ipv4AddressTable();
    Ipv4AddressTable(const Ipv4AddressTable &) = delete;
    Ipv4AddressTable &operator=(const Ipv4AddressTable &) = delete;

    // Interface index → its address in numeric form; of several addresses
    // on one interface the last one listed. None when the kernel could not
    // be asked.
    std::optional<QHash<int, QString>> read();

private:
    bool connect();
    void disconnect();

    int m_socket = -1;
    unsigned m_sequence = 0;
    std::vector<char> m_buffer;
};

} // namespace tavlora
