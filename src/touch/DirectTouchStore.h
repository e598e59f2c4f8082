#pragma once

#include <QString>

namespace tavlora {

// What the touch controller reads from the store.
class DirectTouchStore {
public:
    virtual ~DirectTouchStore() = default;
    // The preference "directTouch".
    virtual bool directTouchEnabled() const = 0;
    // The per-user support folder (need not exist yet).
    virtual QString supportFolder() const = 0;
};

} // namespace tavlora
