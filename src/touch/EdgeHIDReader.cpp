/*
 * Runs one HID session for a single vendor and product pair. start opens the backend with handlers
 * that route hot-plug, removal and report callbacks back into this object, then attaches the
 * devices already present. Each attached device gets its own zero-filled buffer that the backend
 * reads reports into. Reports are matched to a buffer by device id, cut to that buffer's size and
 * passed to the one shared decoder, whose samples go to onSample. stop closes the backend, drops
 * every buffer and resets the decoder.
 */
#include "touch/EdgeHIDReader.h"

#include <algorithm>

namespace tavlora {

EdgeHIDReader::EdgeHIDReader(std::unique_ptr<HidDeviceBackend> backend)
    : m_backend(std::move(backend))
{
}

EdgeHIDReader::~EdgeHIDReader()
{
    stop();
}

qint32 EdgeHIDReader::start()
{
    // Tearing down any earlier session first means a second start never keeps handlers or buffers
    // from the first.
    stop();
    m_open = true;
    HidDeviceBackend::Handlers handlers;
    handlers.attached = [this](const HidDevice &device) { attach(device); };
    handlers.removed = [this](const QString &id) { remove(id); };
    handlers.seizeFailed = [this](qint32 code) {
        // Only forwarded while open, so a failure reported after stop is dropped.
        if (m_open && onSeizeFailed)
            onSeizeFailed(code);
    };
    handlers.report = [this](const QString &id, quint32 reportID, const quint8 *report, qsizetype length) {
        receive(id, reportID, report, length);
    };
    const qint32 code = m_backend->open({vendorID, productID}, std::move(handlers));
    if (code != HidReturn::success) {
        // m_open was set before opening, so this stop really closes the backend and clears state.
        stop();
        return code;
    }
    for (const HidDevice &device : m_backend->devices())
        attach(device);
    return HidReturn::success;
}

void EdgeHIDReader::stop()
{
    if (!m_open)
        return;
    m_open = false;
    m_backend->close();
    m_buffers.clear();
    m_decoder.reset();
}

QList<qsizetype> EdgeHIDReader::bufferSizes() const
{
    QList<qsizetype> sizes;
    for (const auto &buffer : m_buffers)
        sizes << buffer->size;
    return sizes;
}

EdgeHIDReader::HidBuffer *EdgeHIDReader::bufferFor(const QString &id)
{
    for (const auto &buffer : m_buffers) {
        if (buffer->device == id)
            return buffer.get();
    }
    return nullptr;
}

void EdgeHIDReader::attach(const HidDevice &device)
{
    // The hot-plug callback and the attach after opening may report one device twice.
    if (!m_open || bufferFor(device.id))
        return;
    auto buffer = std::make_unique<HidBuffer>();
    buffer->device = device.id;
    // Example: a device reporting 1024 keeps 1024, one reporting nothing or 8 gets 64, and one
    // claiming 100000 gets 16384.
    buffer->size = std::clamp(device.maxInputReportSize.value_or(minimumBufferSize), minimumBufferSize,
                              maximumBufferSize);
    buffer->pointer = std::make_unique<quint8[]>(size_t(buffer->size));   // zero-filled
    HidBuffer *raw = buffer.get();
    m_buffers.push_back(std::move(buffer));
    m_backend->readReports(device.id, raw->pointer.get(), raw->size);
    if (onConnection)
        onConnection(true);
}

void EdgeHIDReader::remove(const QString &id)
{
    std::erase_if(m_buffers, [&](const auto &buffer) { return buffer->device == id; });
    // A finger that was down on the unplugged device produces no "ended".
    m_decoder.reset();
    if (onConnection)
        onConnection(!m_buffers.empty());
}

void EdgeHIDReader::receive(const QString &id, quint32 reportID, const quint8 *report, qsizetype length)
{
    if (!report || length < 0)
        return;
    const HidBuffer *buffer = bufferFor(id);
    if (!buffer)
        return;
    // The decoder never sees more than the buffer's size, even when the backend reports a longer
    // length.
    const auto sample = m_decoder.decode(reportID, {report, size_t(std::min(length, buffer->size))});
    if (sample && onSample)
        onSample(*sample);
}

} // namespace tavlora
