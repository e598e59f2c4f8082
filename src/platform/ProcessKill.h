#pragma once

#include <QtGlobal>

namespace tavlora {

// Ends the process at once (SIGKILL): it runs none of its own code after
// this returns. False when there is no such process or it is not ours to end.
bool killProcessNow(qint64 pid);

} // namespace tavlora
