/*
 * Lists the hidraw devices present now through a udev enumeration, and reports hot-plug through a
 * udev monitor whose descriptor a Qt socket notifier watches. The udev context made in the
 * constructor serves both paths and is released last, after stopWatching has dropped the monitor.
 * A call to watch replaces any earlier watch. Each read notification drains every queued event and
 * passes the add and remove events for hidraw or input devices to the listener.
 */
#include "platform/linux/UdevHidrawDiscovery.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

namespace tavlora {

// udev_new can fail: a null context makes presentHidraw return an empty list and watch return
// false.
UdevHidrawDiscovery::UdevHidrawDiscovery()
    : m_udev(udev_new())
{
}

UdevHidrawDiscovery::~UdevHidrawDiscovery()
{
    // The monitor is released before the context it was made from.
    stopWatching();
    if (m_udev)
        udev_unref(m_udev);
}

QStringList UdevHidrawDiscovery::presentHidraw()
{
    QStringList found;
    if (!m_udev)
        return found;
    udev_enumerate *enumerate = udev_enumerate_new(m_udev);
    if (!enumerate)
        return found;
    udev_enumerate_add_match_subsystem(enumerate, "hidraw");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry *entry = nullptr;
    // Each entry's name is the device's syspath.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        found << QString::fromLocal8Bit(udev_list_entry_get_name(entry));
    udev_enumerate_unref(enumerate);
    return found;
}

bool UdevHidrawDiscovery::watch(Listener listener)
{
    // A second call first tears down the earlier monitor, notifier and listener.
    stopWatching();
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return false;
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr);
    // stopWatching releases the half-built monitor, so m_monitor is left null.
    if (udev_monitor_enable_receiving(m_monitor) < 0) {
        stopWatching();
        return false;
    }
    m_listener = std::move(listener);
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    // The notifier is the connection's context, so deleting it in stopWatching also cuts this
    // connection.
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { drainMonitor(); });
    return true;
}

void UdevHidrawDiscovery::stopWatching()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();   // may be inside its own activation
        m_notifier = nullptr;
    }
    if (m_monitor) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    m_listener = nullptr;
}

void UdevHidrawDiscovery::drainMonitor()
{
    // m_monitor is checked on each pass because a listener that calls stopWatching nulls it, which
    // ends the drain.
    while (m_monitor) {
        udev_device *device = udev_monitor_receive_device(m_monitor);
        if (!device)
            return;
        const char *action = udev_device_get_action(device);
        const char *subsystem = udev_device_get_subsystem(device);
        const QString syspath = QString::fromLocal8Bit(udev_device_get_syspath(device));
        // The device is freed before the listener runs, so only the copied syspath outlives it.
        udev_device_unref(device);
        if (!action || !subsystem)
            continue;
        const bool added = std::strcmp(action, "add") == 0;
        if (!added && std::strcmp(action, "remove") != 0)
            continue;
        // Anything that is not hidraw counts as input, since the monitor's filters let through
        // only those two subsystems.
        const auto kind = std::strcmp(subsystem, "hidraw") == 0 ? Subsystem::hidraw : Subsystem::input;
        // A copy: the listener may stop watching, which drops m_listener.
        if (const Listener listener = m_listener)
            listener(syspath, kind, added);
    }
}

} // namespace tavlora
