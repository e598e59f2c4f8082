#pragma once

#include <QtGlobal>

namespace tavlora {

// Whether a process with this id still exists (one that has exited but is
// not yet reaped by its parent counts as existing).
bool processExists(qint64 pid);

} // namespace tavlora
