#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace tavlora {

// What the base block of a display's EDID says about the display.
struct EdidInfo {
    quint16 vendor = 0;        // bytes 8-9, big-endian (the packed PNP id)
    quint16 model = 0;         // bytes 10-11, little-endian (product code)
    quint32 serial = 0;        // bytes 12-15, little-endian; 0 when unset
    int week = 0;              // week of manufacture (0 when unset)
    int year = 0;              // year of manufacture
    QString pnpID;             // the vendor as its three letters, e.g. "CRX"
    QString monitorName;       // the product-name descriptor, or empty
    QString serialText;        // the serial-number descriptor, or empty
    QSize nativeSize;          // active pixels of the first detailed timing, or empty

    // The serial as the screen reports it: the descriptor text, else the
    // number, else empty.
    QString serialString() const;

    bool operator==(const EdidInfo &) const = default;
};

// Parses and checks the 128-byte base block (header and checksum). Extension
// blocks are ignored. On failure returns nothing and sets *error when given.
std::optional<EdidInfo> parseEdid(const QByteArray &bytes, QString *error = nullptr);

// Three letters of a packed PNP vendor id ("" when a letter is out of range).
QString pnpIDFromVendor(quint16 vendor);

// A stable, non-zero display number for the display an EDID describes. The
// same display gets the same number on every connector and after a restart;
// `salt` (e.g. the connector name) separates identical displays.
quint32 displayNumberFor(const EdidInfo &edid, const QString &salt = {});

} // namespace tavlora
