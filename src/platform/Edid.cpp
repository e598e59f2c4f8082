/*
 * Parses the 128-byte base block of a display's EDID into EdidInfo and turns its identifying
 * fields into a display number. parseEdid first checks the length, the fixed header and the byte
 * checksum. It then reads vendor, model, serial and manufacture date at fixed offsets, and walks
 * the four 18-byte descriptors. The first timing descriptor gives the native size, and the text
 * descriptors give the monitor name and serial text. pnpIDFromVendor unpacks the vendor into
 * letters, and displayNumberFor hashes the parsed fields with an optional salt.
 */
#include "platform/Edid.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace tavlora {

namespace {

constexpr int baseBlockSize = 128;
// The four 18-byte descriptors span 54 + 4 × 18 = 126 bytes, inside the 128-byte block whose
// length parseEdid checks first, so no descriptor read passes the buffer.
constexpr int descriptorsOffset = 54;
constexpr int descriptorSize = 18;
constexpr int descriptorCount = 4;
constexpr quint8 productNameTag = 0xFC;
constexpr quint8 serialNumberTag = 0xFF;

const QByteArray &edidHeader()
{
    static const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    return header;
}

// A display descriptor's text: up to 13 bytes, ended by a line feed and
// padded with spaces; anything unprintable is dropped.
QString descriptorText(const uchar *text)
{
    QString result;
    // The text begins 5 bytes into an 18-byte descriptor, so 5 + 13 = 18 and the loop never reads
    // past the descriptor.
    for (int i = 0; i < 13; ++i) {
        const uchar c = text[i];
        if (c == '\n')
            break;
        // An unprintable byte is skipped but the scan goes on; only a line feed ends it.
        if (c >= 0x20 && c <= 0x7E)
            result += QLatin1Char(char(c));
    }
    // Trimming removes the space padding that follows the line feed or fills the 13 bytes.
    return result.trimmed();
}

} // namespace

QString EdidInfo::serialString() const
{
    // Descriptor text wins over the number; a numeric serial of 0 counts as unset and gives an
    // empty string.
    if (!serialText.isEmpty())
        return serialText;
    return serial ? QString::number(serial) : QString();
}

QString pnpIDFromVendor(quint16 vendor)
{
    QString id;
    // Three 5-bit letters sit at bits 10, 5 and 0, and bit 15 is masked away; for example 1057 =
    // (1<<10)|(1<<5)|1 gives "AAA".
    for (int shift : {10, 5, 0}) {
        const int letter = (vendor >> shift) & 0x1F;
        // A value of 0 or 27 to 31 in any position makes the whole id empty, never a partial one.
        if (letter < 1 || letter > 26)
            return {};
        id += QLatin1Char(char('A' + letter - 1));
    }
    return id;
}

std::optional<EdidInfo> parseEdid(const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &message) -> std::optional<EdidInfo> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // The length must be checked first: every later read indexes up to byte 127 without further
    // bounds checks.
    if (bytes.size() < baseBlockSize)
        return fail(QStringLiteral("EDID shorter than 128 bytes"));
    if (!bytes.startsWith(edidHeader()))
        return fail(QStringLiteral("EDID header missing"));

    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    // The quint8 sum wraps modulo 256; a valid block's 128 bytes add up to zero.
    quint8 sum = 0;
    for (int i = 0; i < baseBlockSize; ++i)
        sum = quint8(sum + data[i]);
    if (sum != 0)
        return fail(QStringLiteral("EDID checksum mismatch"));

    EdidInfo info;
    info.vendor = qFromBigEndian<quint16>(data + 8);
    info.model = qFromLittleEndian<quint16>(data + 10);
    info.serial = qFromLittleEndian<quint32>(data + 12);
    info.week = data[16];
    // A zero year byte means unset and stays 0; otherwise the byte counts from 1990, so 30 gives
    // 2020.
    info.year = data[17] ? 1990 + data[17] : 0;
    info.pnpID = pnpIDFromVendor(info.vendor);

    for (int d = 0; d < descriptorCount; ++d) {
        const uchar *block = data + descriptorsOffset + d * descriptorSize;
        // A nonzero pixel clock in the first two bytes marks a detailed timing; otherwise the
        // descriptor's tag is in byte 3.
        const bool isTiming = block[0] != 0 || block[1] != 0;
        if (isTiming) {
            // Only the first timing with a non-empty size is kept; a zero width or height lets a
            // later timing replace it.
            if (info.nativeSize.isEmpty()) {
                // The low 8 bits come from byte 2 and the high 4 bits from byte 4's upper nibble:
                // 0x80 with nibble 0x7 gives 0x780 = 1920.
                const int width = block[2] | ((block[4] & 0xF0) << 4);
                const int height = block[5] | ((block[7] & 0xF0) << 4);
                info.nativeSize = QSize(width, height);
            }
            continue;
        }
        if (block[3] == productNameTag)
            info.monitorName = descriptorText(block + 5);
        else if (block[3] == serialNumberTag)
            info.serialText = descriptorText(block + 5);
    }
    return info;
}

quint32 displayNumberFor(const EdidInfo &edid, const QString &salt)
{
    // Only fields that identify the physical display take part, so the
    // number survives a move to another port or a change of mode.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The two-string arg fills %6 with the serial text and %7 with the name; nativeSize and pnpID
    // take no part.
    const QString identity = QStringLiteral("%1:%2:%3:%4:%5:%6:%7")
                                 .arg(edid.vendor)
                                 .arg(edid.model)
                                 .arg(edid.serial)
                                 .arg(edid.week)
                                 .arg(edid.year)
                                 .arg(edid.serialText, edid.monitorName);
    hash.addData(identity.toUtf8());
    // An empty salt adds nothing, so it hashes the same as no salt.
    if (!salt.isEmpty())
        hash.addData(QByteArray(QByteArray("\n") + salt.toUtf8()));
    // The first four digest bytes, read big-endian, form the number; a zero result becomes 1 so
    // the number is never 0.
    const quint32 number = qFromBigEndian<quint32>(hash.resultView().data());
    return number ? number : 1;
}

} // namespace tavlora
