/*
 * Lists the displays attached to DRM connectors by scanning connector folders under a root,
 * reading each one's status and EDID and parsing the EDID. Parsed displays are collected first,
 * then assignDisplayIDs runs once over the full list.
 */
#include "platform/linux/SysfsDisplayIdentifier.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace tavlora {

Q_LOGGING_CATEGORY(lcDisplays, "tavlora.displays")

namespace {

// EDID is at most 256 blocks of 128 bytes; anything longer is not an EDID.
constexpr qint64 maxEdidSize = 256 * 128;

// Returns at most `limit` bytes. A file that cannot be opened yields an empty array, just as an
// empty file does.
QByteArray readSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

} // namespace

SysfsDisplayIdentifier::SysfsDisplayIdentifier(QString drmRoot)
    : m_root(std::move(drmRoot))
{
}

QList<ConnectedDisplay> SysfsDisplayIdentifier::connectedDisplays() const
{
    QList<ConnectedDisplay> displays;
    const QDir root(m_root);
    // Names are sorted, so connectors come in a stable order, e.g. card0-DP-1 before
    // card0-HDMI-A-1.
    const QStringList entries =
        root.entryList({QStringLiteral("card*-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QString folder = root.filePath(entry);
        const QByteArray status = readSmallFile(folder + QStringLiteral("/status"), 64).trimmed();
        // A missing or empty status does not skip the connector; only a status such as
        // "disconnected" does.
        if (!status.isEmpty() && status != "connected")
            continue;
        const QByteArray edid = readSmallFile(folder + QStringLiteral("/edid"), maxEdidSize);
        if (edid.isEmpty())
            continue;
        QString error;
        const std::optional<EdidInfo> info = parseEdid(edid, &error);
        if (!info) {
            qCWarning(lcDisplays) << "Ignoring the EDID of" << entry << ":" << error;
            continue;
        }
        displays.append({connectorNameWithoutCard(entry), *info, 0});
    }
    assignDisplayIDs(displays);
    return displays;
}

} // namespace tavlora
