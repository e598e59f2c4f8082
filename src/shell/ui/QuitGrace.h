#pragma once

#include "widgets/ui/WidgetPageRetirement.h"

#include <chrono>

namespace tavlora {

// How long quitting may take besides the wait for the widgets' renderers:
// saving, when a signal starts it, and the teardown of the dashboard and of
// the web engine, as long as they take on a loaded machine.
inline constexpr std::chrono::milliseconds quitTeardownAllowance{2500};

// How long quitting may take from its start (a signal, or the event loop's
// end after the Quit item) before the process ends anyway: a normal quit,
// whose renderers take their whole wait, ends well within it.
inline constexpr std::chrono::milliseconds quitGracePeriod =
    std::chrono::milliseconds(WidgetPageRetirement::quitWaitMs) + quitTeardownAllowance;

} // namespace tavlora
