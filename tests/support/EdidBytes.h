/*
 * Fills a zeroed 128-byte EDID base block from the fields: header, vendor, model, serial and date,
 * then descriptors in the 18-byte slots from byte 54 (an optional native timing, then name and
 * serial text), then the checksum. An empty size or text skips its slot, so later descriptors move
 * up.
 */
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace tavlora::test {

// Builds a 128-byte EDID base block with a correct checksum.
struct EdidBytes {
    quint16 vendor = 0x0E58;      // "CRX"
    quint16 model = 0xED00;
    quint32 serial = 0;
    QString name = QStringLiteral("XENEON EDGE");
    QString serialText;
    QSize nativeSize{2560, 720};

    QByteArray build() const
    {
        QByteArray b(128, '\0');
        const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
        b.replace(0, 8, header);
        b[8] = char(vendor >> 8);      // big-endian
        b[9] = char(vendor & 0xFF);
        b[10] = char(model & 0xFF);    // little-endian
        b[11] = char(model >> 8);
        for (int i = 0; i < 4; ++i)
            b[12 + i] = char((serial >> (8 * i)) & 0xFF);
        b[16] = 12;
        b[17] = 33;                    // 2023
        b[18] = 1;
        b[19] = 4;
        int slot = 54;
        if (!nativeSize.isEmpty()) {
            b[slot] = char(0x01);      // pixel clock, non-zero marks a timing
            b[slot + 1] = char(0x1D);
            // The active size is stored as a low byte plus a high nibble: 2560 (0xA00) stores 0x00
            // here and 0xA0 at +4, and 720 (0x2D0) stores 0xD0 and 0x20.
            b[slot + 2] = char(nativeSize.width() & 0xFF);
            b[slot + 4] = char((nativeSize.width() >> 8) << 4);
            b[slot + 5] = char(nativeSize.height() & 0xFF);
            b[slot + 7] = char((nativeSize.height() >> 8) << 4);
            slot += 18;
        }
        const auto descriptor = [&](quint8 tag, const QString &text) {
            // Slots start at 54, 72, 90 and 108; past 108 the block has none left.
            if (text.isEmpty() || slot > 108)
                return;
            b[slot + 3] = char(tag);
            QByteArray t = text.toLatin1().left(13);
            if (t.size() < 13)
                t += '\n';
            while (t.size() < 13)
                t += ' ';
            b.replace(slot + 5, 13, t);
            slot += 18;
        };
        descriptor(0xFC, name);
        descriptor(0xFF, serialText);
        quint8 sum = 0;
        for (int i = 0; i < 127; ++i)
            sum = quint8(sum + quint8(b[i]));
        // Makes all 128 bytes sum to 0 mod 256: a sum of 0x37 gives 0xC9, and a sum of 0 gives 0.
        b[127] = char(quint8(0x100 - sum));
        return b;
    }
};

} // namespace tavlora::test
