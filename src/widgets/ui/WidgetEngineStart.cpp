#include "widgets/ui/WidgetEngineStart.h"

#include "platform/AllocatorArenas.h"

#include <QWebEngineProfile>

namespace tavlora {

void startWidgetEngine()
{
    // The default profile is the cheapest thing that brings the engine up.
    withArenaLimitForChildren(allocatorArenaLimit, [] { QWebEngineProfile::defaultProfile(); });
}

} // namespace tavlora
