/*
 * Defines the tavlora.widgets.network logging category that its header declares.
 */
#include "widgets/network/WidgetNetworkLog.h"

namespace tavlora {

Q_LOGGING_CATEGORY(lcWidgetNetwork, "tavlora.widgets.network")

} // namespace tavlora
