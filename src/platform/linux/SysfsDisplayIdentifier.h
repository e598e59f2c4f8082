#pragma once

#include "platform/DisplayIdentity.h"

namespace tavlora {

// Reads the EDID of every connected DRM connector from sysfs
// (<root>/card*-*/edid). Tests point root at a fixture tree.
class SysfsDisplayIdentifier final : public DisplayIdentifier {
public:
    explicit SysfsDisplayIdentifier(QString drmRoot = QStringLiteral("/sys/class/drm"));

    QList<ConnectedDisplay> connectedDisplays() const override;

private:
    QString m_root;
};

} // namespace tavlora
