#pragma once

#include "platform/linux/HidrawDiscovery.h"

#include <memory>

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace tavlora {

// hidraw devices from libudev's enumeration, hot-plug from a udev monitor
// (events arrive after udev's rules ran, so node permissions are in place).
class UdevHidrawDiscovery final : public HidrawDiscovery {
public:
    UdevHidrawDiscovery();
    ~UdevHidrawDiscovery() override;

    QStringList presentHidraw() override;
    bool watch(Listener listener) override;
    void stopWatching() override;

private:
    void drainMonitor();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    Listener m_listener;
};

} // namespace tavlora
