/*
 * Seizes HID devices whose sysfs HID_ID matches a vendor and product, and streams their reports.
 * Matching hidraw nodes come from the discovery object, both present at open and hot-plugged
 * later; each is opened non-blocking, and every input event node under the same HID device folder
 * is grabbed so the desktop ignores the device. Reports are read when a QSocketNotifier fires,
 * into a buffer the caller hands over through readReports. Hot-plug removals and read failures
 * drop a device and call the removed handler. Handlers are copied before each call, since one may
 * close the backend.
 */
#include "platform/linux/LinuxHidBackend.h"

#include "platform/linux/HidReportDescriptor.h"
#include "platform/linux/UdevHidrawDiscovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tavlora {

namespace {

// Parses KEY=VALUE lines, splitting at the first '=', so values may hold '='. Lines with no key
// are skipped, and a missing file gives an empty hash.
QHash<QString, QString> readUevent(const QString &folder)
{
    QHash<QString, QString> values;
    QFile file(folder + QStringLiteral("/uevent"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromLatin1(line.left(equals)), QString::fromLocal8Bit(line.mid(equals + 1)));
    }
    return values;
}

// The HID device folder: the hidraw node's "device" link.
QString hidDeviceOf(const QString &hidrawSyspath)
{
    // An empty result when the link cannot be resolved, which matches() takes as no match.
    return QFileInfo(hidrawSyspath + QStringLiteral("/device")).canonicalFilePath();
}

// HID_ID=<bus>:<vendor>:<product>, hexadecimal.
bool hidIdMatches(const QString &hidDevice, const HidDeviceMatch &match)
{
    // For "0003:00001234:00005678" the vendor is 0x1234 and the product 0x5678; the bus part is
    // not compared. A missing key splits into one part and fails the size check.
    const QStringList parts = readUevent(hidDevice).value(QStringLiteral("HID_ID")).split(u':');
    if (parts.size() != 3)
        return false;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = parts[1].toUInt(&vendorOk, 16);
    const uint product = parts[2].toUInt(&productOk, 16);
    return vendorOk && productOk && vendor == match.vendorID && product == match.productID;
}

// The event nodes of the HID device's input devices: input/input*/event*.
QStringList eventNodesOf(const QString &hidDevice)
{
    QStringList nodes;
    const QDir inputs(hidDevice + QStringLiteral("/input"));
    // Only directories are listed, sorted by name.
    for (const QString &input : inputs.entryList({QStringLiteral("input*")}, QDir::Dirs, QDir::Name)) {
        const QDir dir(inputs.filePath(input));
        for (const QString &event : dir.entryList({QStringLiteral("event*")}, QDir::Dirs, QDir::Name))
            nodes << dir.filePath(event);
    }
    return nodes;
}

QString devnodeOf(const QString &syspath, const QString &devRoot)
{
    const QString name = readUevent(syspath).value(QStringLiteral("DEVNAME"));
    // DEVNAME is relative, such as "input/event3"; absolute names and ".." parts are refused, so
    // the node stays under devRoot. An empty result means no node.
    if (name.isEmpty() || name.startsWith(u'/') || name.split(u'/').contains(QStringLiteral("..")))
        return {};
    return devRoot + u'/' + name;
}

// The kernel keeps descriptors of at most 4096 bytes.
std::optional<qint64> reportSizeOf(const QString &hidDevice)
{
    QFile file(hidDevice + QStringLiteral("/report_descriptor"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 4096 bytes; a descriptor that cannot be opened leaves the size unknown.
    return maxInputReportSize(file.read(4096));
}

int openNode(const QString &path)
{
    // Non-blocking, so readAvailable can drain the node until EAGAIN.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int evdevGrab(int fd, bool grab)
{
    // errno is taken right after the ioctl, before anything else can change it, keeping the Grab
    // contract of 0 or an errno value.
    return ::ioctl(fd, EVIOCGRAB, grab ? 1 : 0) == 0 ? 0 : errno;
}

} // namespace

LinuxHidBackend::LinuxHidBackend(std::unique_ptr<HidrawDiscovery> discovery)
    : LinuxHidBackend(std::move(discovery), Options())
{
}

LinuxHidBackend::LinuxHidBackend(std::unique_ptr<HidrawDiscovery> discovery, Options options)
    : m_discovery(std::move(discovery))
    , m_options(std::move(options))
{
    // An empty grab in the options falls back to the real EVIOCGRAB ioctl.
    if (!m_options.grab)
        m_options.grab = evdevGrab;
}

LinuxHidBackend::~LinuxHidBackend()
{
    close();
}

std::unique_ptr<HidDeviceBackend> LinuxHidBackend::createDefault()
{
    return std::make_unique<LinuxHidBackend>(std::make_unique<UdevHidrawDiscovery>());
}

qint32 LinuxHidBackend::open(const HidDeviceMatch &match, Handlers handlers)
{
    // Opening again first releases every device and the watch of a previous open.
    close();
    m_match = match;
    m_handlers = std::move(handlers);
    m_open = true;
    // Watching begins before the present nodes are listed, so a device plugged in between is not
    // missed; if both paths report it, the find check in openDevice makes the second one do
    // nothing.
    const bool watching = m_discovery->watch(
        [this](const QString &syspath, HidrawDiscovery::Subsystem subsystem, bool added) {
            onHotplug(syspath, subsystem, added);
        });
    if (!watching) {
        close();
        return HidReturn::error;
    }
    // Strict at start: the first device that fails closes everything and its code is returned.
    for (const QString &syspath : m_discovery->presentHidraw()) {
        if (!matches(syspath))
            continue;
        const qint32 code = openDevice(syspath, true);
        if (code != HidReturn::success) {
            close();
            return code;
        }
    }
    return HidReturn::success;
}

QList<HidDevice> LinuxHidBackend::devices() const
{
    QList<HidDevice> list;
    for (const auto &device : m_devices)
        list << HidDevice{device->syspath, device->maxInputReportSize};
    return list;
}

void LinuxHidBackend::readReports(const QString &id, quint8 *buffer, qsizetype size)
{
    OpenDevice *device = find(id);
    if (!device || !buffer || size <= 0)
        return;
    // The caller's buffer is used on every later read until the device is dropped or closed;
    // calling again only replaces the buffer and size.
    device->buffer = buffer;
    device->size = size;
    if (!device->notifier) {
        // The lambda captures the id rather than the device, so each activation looks the device
        // up again and finds nothing once it has been dropped.
        device->notifier = new QSocketNotifier(device->fd, QSocketNotifier::Read);
        QObject::connect(device->notifier, &QSocketNotifier::activated, device->notifier,
                         [this, id] { readAvailable(id); });
    }
}

void LinuxHidBackend::close()
{
    m_open = false;
    // Watching stops before devices are released, so no hot-plug event arrives while they are
    // being torn down.
    m_discovery->stopWatching();
    for (const auto &device : m_devices)
        releaseDevice(*device);
    m_devices.clear();
}

HidAccess LinuxHidBackend::access() const
{
    // Granted only when every matching device's hidraw and event nodes are readable; denied on the
    // first node with no name or no read access; unknown when no matching device is present.
    bool any = false;
    for (const QString &syspath : m_discovery->presentHidraw()) {
        if (!matches(syspath))
            continue;
        any = true;
        QStringList nodes{devnodeOf(syspath, m_options.devRoot)};
        for (const QString &event : eventNodesOf(hidDeviceOf(syspath)))
            nodes << devnodeOf(event, m_options.devRoot);
        for (const QString &node : nodes) {
            if (node.isEmpty() || ::access(QFile::encodeName(node).constData(), R_OK) != 0)
                return HidAccess::denied;
        }
    }
    return any ? HidAccess::granted : HidAccess::unknown;
}

bool LinuxHidBackend::matches(const QString &hidrawSyspath) const
{
    const QString hidDevice = hidDeviceOf(hidrawSyspath);
    return !hidDevice.isEmpty() && hidIdMatches(hidDevice, m_match);
}

// Strict: every event node must be grabbed (an open at start). Otherwise an
// event node that is not there yet is left alone (its own hot-plug event
// brings it later), but one that cannot be grabbed still fails the open.
qint32 LinuxHidBackend::openDevice(const QString &syspath, bool strict)
{
    // Already open counts as success, so a node reported both as present and as plugged in is
    // opened once.
    if (find(syspath))
        return HidReturn::success;
    const QString node = devnodeOf(syspath, m_options.devRoot);
    if (node.isEmpty())
        return HidReturn::noDevice;
    auto device = std::make_unique<OpenDevice>();
    device->syspath = syspath;
    device->hidDevice = hidDeviceOf(syspath);
    device->maxInputReportSize = reportSizeOf(device->hidDevice);
    device->fd = openNode(node);
    // Nothing else has been opened yet, so the unreleased device can simply be discarded.
    if (device->fd < 0)
        return hidReturnFromErrno(errno);
    for (const QString &event : eventNodesOf(device->hidDevice)) {
        const qint32 code = grabEventNode(*device, event);
        // When not strict, an event node with no device node yet is skipped; any other failure,
        // such as a refused grab, releases the device and fails the open.
        if (code != HidReturn::success && (strict || code != HidReturn::noDevice)) {
            releaseDevice(*device);
            return code;
        }
    }
    m_devices.push_back(std::move(device));
    return HidReturn::success;
}

qint32 LinuxHidBackend::grabEventNode(OpenDevice &device, const QString &eventSyspath)
{
    // An event node already grabbed is not opened a second time.
    for (const EventNode &event : device.events) {
        if (event.syspath == eventSyspath)
            return HidReturn::success;
    }
    const QString node = devnodeOf(eventSyspath, m_options.devRoot);
    if (node.isEmpty())
        return HidReturn::noDevice;
    const int fd = openNode(node);
    if (fd < 0)
        return hidReturnFromErrno(errno);
    if (const int error = m_options.grab(fd, true)) {
        ::close(fd);
        return hidReturnFromErrno(error);
    }
    device.events.push_back({eventSyspath, fd});
    return HidReturn::success;
}

void LinuxHidBackend::releaseDevice(OpenDevice &device)
{
    if (device.notifier) {
        device.notifier->setEnabled(false);
        device.notifier->deleteLater();   // may be inside its own activation
        device.notifier = nullptr;
    }
    for (const EventNode &event : device.events) {
        // The device is released from the grab before its node is closed; the result is ignored.
        m_options.grab(event.fd, false);
        ::close(event.fd);
    }
    device.events.clear();
    if (device.fd >= 0)
        ::close(device.fd);
    device.fd = -1;
}

void LinuxHidBackend::dropDevice(const QString &id, bool report)
{
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const auto &device) { return device->syspath == id; });
    if (it == m_devices.end())
        return;
    releaseDevice(**it);
    // The device is released and erased before the handler runs, so devices() called from inside
    // it no longer lists the device.
    m_devices.erase(it);
    if (report) {
        if (const auto removed = m_handlers.removed)   // a copy: the handler may close us
            removed(id);
    }
}

void LinuxHidBackend::reportSeizeFailure(qint32 code)
{
    if (const auto failed = m_handlers.seizeFailed)   // a copy: the handler may close us
        failed(code);
}

LinuxHidBackend::OpenDevice *LinuxHidBackend::find(const QString &id)
{
    for (const auto &device : m_devices) {
        if (device->syspath == id)
            return device.get();
    }
    return nullptr;
}

void LinuxHidBackend::onHotplug(const QString &syspath, HidrawDiscovery::Subsystem subsystem, bool added)
{
    if (!m_open)
        return;
    if (subsystem == HidrawDiscovery::Subsystem::hidraw) {
        if (!added) {
            dropDevice(syspath, true);
            return;
        }
        // Already open or not the matched device: nothing to do.
        if (find(syspath) || !matches(syspath))
            return;
        // A device that vanished again before it could be opened is no failure.
        const qint32 code = openDevice(syspath, false);
        if (code == HidReturn::noDevice)
            return;
        if (code != HidReturn::success) {
            reportSeizeFailure(code);
            return;
        }
        if (const auto attached = m_handlers.attached)
            attached(HidDevice{syspath, find(syspath)->maxInputReportSize});
        return;
    }

    // An event node of a device already open: its input child may appear
    // after the hidraw node.
    if (!QFileInfo(syspath).fileName().startsWith(QStringLiteral("event")))
        return;
    for (const auto &device : m_devices) {
        // The trailing '/' keeps a folder ending in "0001" from matching one ending in "00010".
        if (!syspath.startsWith(device->hidDevice + u'/'))
            continue;
        if (added) {
            // Ungrabbed, the node would move the desktop pointer: the device
            // is given up as not seized.
            const qint32 code = grabEventNode(*device, syspath);
            if (code != HidReturn::success && code != HidReturn::noDevice) {
                const QString id = device->syspath;   // the device goes with the drop
                // The id is copied and the loop left at once, because dropping erases the device
                // from m_devices.
                dropDevice(id, true);
                reportSeizeFailure(code);
                return;
            }
        } else {
            // A removed event node is closed and forgotten, so a later re-add grabs it anew.
            std::erase_if(device->events, [&](const EventNode &event) {
                if (event.syspath != syspath)
                    return false;
                ::close(event.fd);
                return true;
            });
        }
    }
}

void LinuxHidBackend::readAvailable(const QString &id)
{
    // Drains the node: reading continues after each report until EAGAIN, looking the device up
    // each time since a handler may have dropped or closed it.
    for (;;) {
        OpenDevice *device = find(id);
        if (!device || !device->buffer)
            return;
        const ssize_t n = ::read(device->fd, device->buffer, size_t(device->size));
        if (n > 0) {
            // Byte 0 of a hidraw report is handed on as the report id.
            if (const auto report = m_handlers.report)   // a copy: the handler may close us
                report(id, device->buffer[0], device->buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Unplugged (ENODEV) or the node was closed: the device is gone.
        dropDevice(id, true);
        return;
    }
}

} // namespace tavlora
