#pragma once

#include "platform/HidDeviceBackend.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <cstring>

namespace tavlora::test {

// A HID backend that records calls and answers what the test scripts.
class FakeHidDeviceBackend final : public HidDeviceBackend {
public:
    struct Registration {
        quint8 *buffer = nullptr;
        qsizetype size = 0;
    };

    // Scripted answers.
    QList<qint32> openCodes;        // taken one per open(); success when empty
    QList<HidDevice> present;       // devices seized by a successful open
    HidAccess accessAnswer = HidAccess::granted;

    // Recorded.
    QStringList calls;
    int opens = 0;
    bool isOpen = false;
    HidDeviceMatch lastMatch;
    QHash<QString, Registration> registered;

    qint32 open(const HidDeviceMatch &match, Handlers h) override
    {
        calls << QStringLiteral("open");
        ++opens;
        lastMatch = match;
        handlers = std::move(h);
        const qint32 code = openCodes.isEmpty() ? HidReturn::success : openCodes.takeFirst();
        isOpen = code == HidReturn::success;
        return code;
    }
    QList<HidDevice> devices() const override { return isOpen ? present : QList<HidDevice>{}; }
    void readReports(const QString &id, quint8 *buffer, qsizetype size) override
    {
        registered.insert(id, {buffer, size});
    }
    void close() override
    {
        calls << QStringLiteral("close");
        isOpen = false;
        registered.clear();
    }
    HidAccess access() const override { return accessAnswer; }

    // Hot-plug and reports, as the platform would deliver them.
    void plug(const HidDevice &device)
    {
        if (isOpen && handlers.attached)
            handlers.attached(device);
    }
    // A device plugged in that the platform could not seize.
    void plugUnseizable(qint32 code)
    {
        if (isOpen && handlers.seizeFailed)
            handlers.seizeFailed(code);
    }
    void unplug(const QString &id)
    {
        registered.remove(id);
        if (isOpen && handlers.removed)
            handlers.removed(id);
    }
    bool deliver(const QString &id, const QByteArray &bytes)
    {
        const auto it = registered.constFind(id);
        if (it == registered.constEnd() || !handlers.report)
            return false;
        const qsizetype length = std::min<qsizetype>(bytes.size(), it->size);
        std::memcpy(it->buffer, bytes.constData(), size_t(length));
        handlers.report(id, bytes.isEmpty() ? 0 : quint8(bytes[0]), it->buffer, length);
        return true;
    }

    Handlers handlers;
};

// Report 7 with the touching bit, X and Y.
inline QByteArray touchReport(bool touching, int x, int y, int length = 7)
{
    QByteArray bytes(length, '\0');
    bytes[0] = 7;
    if (length > 1)
        bytes[1] = touching ? 1 : 0;
    if (length > 5) {
        bytes[2] = char(x & 0xFF);
        bytes[3] = char((x >> 8) & 0xFF);
        bytes[4] = char(y & 0xFF);
        bytes[5] = char((y >> 8) & 0xFF);
    }
    return bytes;
}

} // namespace tavlora::test
