#pragma once

#include <QLoggingCategory>

namespace tavlora {

// What the widgets' connections meet: the gate's refusals and troubles,
// certificates the engine does not trust, engine switches set aside.
Q_DECLARE_LOGGING_CATEGORY(lcWidgetNetwork)

} // namespace tavlora
