#pragma once

#include "platform/HidDeviceBackend.h"
#include "touch/TouchDecoder.h"
#include "touch/TouchSample.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavlora {

// Finds and seizes the XENEON EDGE's touch controller, keeps one report
// buffer per attached device and turns its reports into touch samples.
// Main thread only; callbacks are called synchronously.
class EdgeHIDReader {
public:
    static constexpr quint16 vendorID = 0x27C0;
    static constexpr quint16 productID = 0x0859;
    static constexpr qsizetype minimumBufferSize = 64;
    // Larger than any report hidraw hands out; guards against a device that
    // claims an absurd report size.
    static constexpr qsizetype maximumBufferSize = 16384;

    explicit EdgeHIDReader(std::unique_ptr<HidDeviceBackend> backend);
    ~EdgeHIDReader();
    EdgeHIDReader(const EdgeHIDReader &) = delete;
    EdgeHIDReader &operator=(const EdgeHIDReader &) = delete;

    std::function<void(const TouchSample &)> onSample;
    // True when a device attached; on a removal, whether any is still attached.
    std::function<void(bool connected)> onConnection;
    // A controller plugged in while open could not be seized (HidReturn code).
    std::function<void(qint32 code)> onSeizeFailed;

    // Opens and seizes the controller; returns a HidReturn code (0 on success).
    qint32 start();
    // Closes everything and forgets a finger that was down; no onConnection.
    void stop();

    bool isOpen() const { return m_open; }
    int attachedCount() const { return int(m_buffers.size()); }
    QList<qsizetype> bufferSizes() const;
    HidAccess access() const { return m_backend->access(); }

private:
    struct HidBuffer {
        QString device;
        std::unique_ptr<quint8[]> pointer;
        qsizetype size = 0;
    };

    void attach(const HidDevice &device);
    void remove(const QString &id);
    void receive(const QString &id, quint32 reportID, const quint8 *report, qsizetype length);
    HidBuffer *bufferFor(const QString &id);

    std::unique_ptr<HidDeviceBackend> m_backend;
    bool m_open = false;
    std::vector<std::unique_ptr<HidBuffer>> m_buffers;
    TouchDecoder m_decoder;
};

} // namespace tavlora
