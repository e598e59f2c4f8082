#pragma once

#include "platform/HidDeviceBackend.h"
#include "platform/linux/HidrawDiscovery.h"

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace tavlora {

// HID devices through hidraw. A device is seized by grabbing (EVIOCGRAB) the
// input event nodes of the same HID device, so the desktop pointer ignores
// it; its reports are read from the hidraw node (report id in byte 0).
class LinuxHidBackend final : public HidDeviceBackend {
public:
    // Grabs or releases an event node; returns 0 or an errno value.
    using Grab = std::function<int(int fd, bool grab)>;

    struct Options {
        QString devRoot = QStringLiteral("/dev");   // where DEVNAME of a uevent lies
        Grab grab;                                  // EVIOCGRAB when empty
    };

    explicit LinuxHidBackend(std::unique_ptr<HidrawDiscovery> discovery);
    LinuxHidBackend(std::unique_ptr<HidrawDiscovery> discovery, Options options);
    ~LinuxHidBackend() override;

    // udev discovery under /dev.
    static std::unique_ptr<HidDeviceBackend> createDefault();

    qint32 open(const HidDeviceMatch &match, Handlers handlers) override;
    QList<HidDevice> devices() const override;
    void readReports(const QString &id, quint8 *buffer, qsizetype size) override;
    void close() override;
    HidAccess access() const override;

private:
    struct EventNode {
        QString syspath;
        int fd = -1;
    };
    struct OpenDevice {
        QString syspath;
        QString hidDevice;   // the HID device folder holding hidraw and input children
        std::optional<qint64> maxInputReportSize;
        int fd = -1;
        std::vector<EventNode> events;
        QSocketNotifier *notifier = nullptr;
        quint8 *buffer = nullptr;
        qsizetype size = 0;
    };

    bool matches(const QString &hidrawSyspath) const;
    qint32 openDevice(const QString &syspath, bool strict);
    qint32 grabEventNode(OpenDevice &device, const QString &eventSyspath);
    void releaseDevice(OpenDevice &device);
    void dropDevice(const QString &id, bool report);
    void reportSeizeFailure(qint32 code);
    OpenDevice *find(const QString &id);
    void onHotplug(const QString &syspath, HidrawDiscovery::Subsystem subsystem, bool added);
    void readAvailable(const QString &id);

    std::unique_ptr<HidrawDiscovery> m_discovery;
    Options m_options;
    bool m_open = false;
    HidDeviceMatch m_match;
    Handlers m_handlers;
    std::vector<std::unique_ptr<OpenDevice>> m_devices;
};

} // namespace tavlora
