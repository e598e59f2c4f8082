/*
 * Walks a HID report descriptor item by item to find the largest input report a device can send,
 * in bytes. Global items set report size, count and ID, and push and pop save and restore them on
 * a stack. Each Input main item adds size times count bits to the total of the current report ID.
 * A truncated item or a pop with nothing pushed gives nullopt.
 */
#include "platform/linux/HidReportDescriptor.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace tavlora {

namespace {

struct GlobalState {
    qint64 reportSize = 0;
    qint64 reportCount = 0;
    quint32 reportID = 0;
};

// Far beyond any report hidraw hands out, and far from overflowing.
constexpr quint64 bitLimit = quint64(1) << 40;

enum : quint8 {
    typeMain = 0,
    typeGlobal = 1,
    tagInput = 8,
    tagReportSize = 7,
    tagReportID = 8,
    tagReportCount = 9,
    tagPush = 10,
    tagPop = 11,
    longItemPrefix = 0xFE,
};

} // namespace

std::optional<qint64> maxInputReportSize(QByteArrayView descriptor)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(descriptor.data());
    const qsizetype length = descriptor.size();
    GlobalState state;
    std::vector<GlobalState> stack;
    QHash<quint32, qint64> bitsPerReport;
    bool usesIDs = false;

    qsizetype at = 0;
    while (at < length) {
        const quint8 prefix = bytes[at];
        if (prefix == longItemPrefix) {
            // Long item: prefix, data size, tag, data.
            if (at + 3 > length || at + 3 + bytes[at + 1] > length)
                return std::nullopt;
            at += 3 + bytes[at + 1];
            continue;
        }
        // The low two bits give the data size, where 3 means 4 bytes: prefix 0x75 has size 1, type
        // 1 (global) and tag 7 (report size).
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > length)
            return std::nullopt;
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value |= quint32(bytes[at + 1 + i]) << (8 * i);
        const quint8 type = (prefix >> 2) & 3;
        const quint8 tag = prefix >> 4;
        at += 1 + size;

        if (type == typeMain && tag == tagInput) {
            // The device chooses these numbers: saturate rather than overflow.
            const quint64 itemBits = quint64(state.reportSize) * quint64(state.reportCount);
            // Descriptors without report IDs collect every Input item under ID 0.
            qint64 &bits = bitsPerReport[state.reportID];
            bits = qint64(std::min<quint64>(quint64(bits) + std::min(itemBits, bitLimit), bitLimit));
        } else if (type == typeGlobal) {
            switch (tag) {
            case tagReportSize:
                state.reportSize = value;
                break;
            case tagReportCount:
                state.reportCount = value;
                break;
            case tagReportID:
                state.reportID = value;
                usesIDs = true;
                break;
            case tagPush:
                stack.push_back(state);
                break;
            case tagPop:
                if (stack.empty())
                    return std::nullopt;
                state = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
    }

    std::optional<qint64> longest;
    for (const qint64 bits : std::as_const(bitsPerReport)) {
        // Bits round up to whole bytes, plus one for the leading report ID byte when IDs are used:
        // 12 bits with IDs give 2 + 1 = 3 bytes.
        const qint64 bytesInReport = (bits + 7) / 8 + (usesIDs ? 1 : 0);
        // Reports with no input bits are skipped, so a descriptor without Input items gives
        // nullopt.
        if (bits > 0 && (!longest || bytesInReport > *longest))
            longest = bytesInReport;
    }
    return longest;
}

} // namespace tavlora
