#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavlora {

// Result codes of opening a HID device. They keep the values the touch
// controller shows in its status line ("0x%08X"), whatever the platform.
namespace HidReturn {
inline constexpr qint32 success = 0;
inline constexpr qint32 error = qint32(0xE00002BC);
inline constexpr qint32 noDevice = qint32(0xE00002C0);
inline constexpr qint32 exclusiveAccess = qint32(0xE00002C5);
inline constexpr qint32 notPermitted = qint32(0xE00002E2);
} // namespace HidReturn

// EBUSY: another process holds the device; EACCES/EPERM: not permitted;
// ENODEV/ENOENT/ENXIO: gone; anything else: a general error.
qint32 hidReturnFromErrno(int error);

// Whether this process may read the device's nodes: granted, denied, or
// not yet known (no matching device present).
enum class HidAccess { granted = 0, denied = 1, unknown = 2 };

struct HidDeviceMatch {
    quint16 vendorID = 0;
    quint16 productID = 0;
};

struct HidDevice {
    QString id;                                  // stable while attached
    std::optional<qint64> maxInputReportSize;    // absent when unknown
    bool operator==(const HidDevice &) const = default;
};

// Exclusive access to the HID devices that match one vendor and product.
// Everything is called and reported on the main thread.
class HidDeviceBackend {
public:
    struct Handlers {
        std::function<void(const HidDevice &)> attached;
        std::function<void(const QString &id)> removed;
        // A matching device plugged in later could not be seized (a
        // HidReturn code); it is not attached, and nothing of it stays open.
        std::function<void(qint32 code)> seizeFailed;
        // An input report read without error; it lies in the buffer
        // registered with readReports().
        std::function<void(const QString &id, quint32 reportID, const quint8 *report, qsizetype length)> report;
    };

    virtual ~HidDeviceBackend() = default;

    // Seizes every matching device present and keeps watching for devices
    // plugged in later, until close(). Returns a HidReturn code; on failure
    // nothing stays open.
    virtual qint32 open(const HidDeviceMatch &match, Handlers handlers) = 0;
    // The devices seized right now, in the order they were found.
    virtual QList<HidDevice> devices() const = 0;
    // Starts delivering the device's input reports into the given buffer,
    // which stays valid until the device is removed or the backend closed.
    virtual void readReports(const QString &id, quint8 *buffer, qsizetype size) = 0;
    // Releases every device and stops watching. Harmless when not open.
    virtual void close() = 0;
    virtual HidAccess access() const = 0;
};

} // namespace tavlora
