#pragma once

#include <QPointF>

namespace tavlora {

// One decoded touch phase, its position normalised to the panel: (0, 0) is
// the top-left corner of the unrotated panel, x grows right, y down, both 0…1.
struct TouchSample {
    enum class Phase { began, moved, ended };

    Phase phase = Phase::began;
    QPointF normalized;

    bool operator==(const TouchSample &other) const
    {
        return phase == other.phase && normalized.x() == other.normalized.x()
            && normalized.y() == other.normalized.y();
    }
};

} // namespace tavlora
