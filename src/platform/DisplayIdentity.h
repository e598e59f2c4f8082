#pragma once

#include "platform/Edid.h"

#include <QList>
#include <Qt>

#include <optional>
#include <QString>

namespace tavlora {

// The XENEON EDGE's EDID numbers.
inline constexpr quint16 touchDisplayVendor = 3672;   // 0x0E58
inline constexpr quint16 touchDisplayModel = 60672;   // 0xED00

bool isTouchDisplay(quint16 vendor, quint16 model);

// What the windowing system tells about one screen, as plain values so that
// matching can be tested without a display.
struct ScreenDescription {
    QString name;            // output name, e.g. "HDMI-1" or "HDMI-A-1"
    QString manufacturer;    // as the windowing system decoded its EDID, may be empty
    QString model;
    QString serialNumber;
    int rotation = 0;        // 0, 90, 180 or 270

    bool operator==(const ScreenDescription &) const = default;
};

// One connected display as the kernel reports it.
struct ConnectedDisplay {
    QString connector;       // connector name without the "cardN-" prefix
    EdidInfo edid;
    quint32 displayID = 0;   // filled by assignDisplayIDs()

    bool operator==(const ConnectedDisplay &) const = default;
};

// The identity of one screen; displayID 0 when no display could be matched.
struct DisplayIdentity {
    quint32 displayID = 0;
    quint16 vendor = 0;
    quint16 model = 0;
    QString connector;
    QString monitorName;     // the EDID's product name, or empty
    int rotation = 0;

    bool isTouchDisplay() const { return displayID != 0 && tavlora::isTouchDisplay(vendor, model); }
    bool operator==(const DisplayIdentity &) const = default;
};

// The rotation of the picture on a panel that is natively landscape, from
// the orientation the windowing system reports for the screen (X11 reports
// RandR "left" as portrait, which shows the top-right pixel in the panel's
// top-left corner: 90).
int rotationDegrees(Qt::ScreenOrientation orientation);

// The name a person knows a screen by: the display's own product name, else
// the model the windowing system reports, else the output name.
QString localizedDisplayName(const ScreenDescription &screen, const DisplayIdentity &identity);

// "card0-HDMI-A-1" -> "HDMI-A-1"; other names unchanged.
QString connectorNameWithoutCard(const QString &sysfsName);

// Gives every display its number; identical displays (same EDID identity)
// after the first are told apart by their connector name.
void assignDisplayIDs(QList<ConnectedDisplay> &displays);

// For each screen, the index of its display in `displays`, or -1. A display
// is matched to one screen at most. Evidence, strongest first: the same
// output name, the same name up to naming style ("HDMI-1" and "HDMI-A-1"),
// the same model name and serial from the EDID. A screen whose model or
// serial contradicts the display's EDID is never matched to it.
QList<int> matchScreensToDisplays(const QList<ScreenDescription> &screens,
                                  const QList<ConnectedDisplay> &displays);

// Finds the displays behind screens. The backend reads the machine; the
// matching and the touch-display test are shared.
class DisplayIdentifier {
public:
    virtual ~DisplayIdentifier() = default;

    // The displays connected now, with their numbers; read afresh each call.
    virtual QList<ConnectedDisplay> connectedDisplays() const = 0;

    // One identity per screen, in the same order.
    QList<DisplayIdentity> identify(const QList<ScreenDescription> &screens) const;

    // Whether the connected display with this number is a XENEON EDGE.
    bool isTouchDisplay(quint32 displayID) const;
};

// Keeps the displays of another identifier until told that they changed, so
// that per-event lookups (every touch sample) do not read the machine.
class CachingDisplayIdentifier final : public DisplayIdentifier {
public:
    explicit CachingDisplayIdentifier(const DisplayIdentifier &source) : m_source(source) {}

    QList<ConnectedDisplay> connectedDisplays() const override;
    void invalidate() { m_cache.reset(); }   // on screen changes and wake-ups

private:
    const DisplayIdentifier &m_source;
    mutable std::optional<QList<ConnectedDisplay>> m_cache;
};

} // namespace tavlora
