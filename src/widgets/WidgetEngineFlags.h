#pragma once

#include <QByteArray>

namespace tavlora {

// The name under which V8 offers a full garbage collection to scripts. A
// widget page updated every second leaves its discarded DOM and events to a
// collection that V8 starts only once the heap is far larger (hundreds of MB
// across a dashboard after an hour), so the relay script collects now and
// then; the page's own frames lose the name before their scripts run.
inline constexpr char widgetGarbageCollector[] = "vornCollectGarbage";

// Chromium switches the widgets need. Those that close what a widget
// profile's request interceptor cannot see: WebRTC may use no UDP except
// through a proxy (there is none); WebTransport (QUIC over UDP, from workers
// as well) and shared workers (whose WebSockets bypass the interceptor) are
// not offered to pages. And the V8 flag that offers `widgetGarbageCollector`.
//
// Returns `existing` (the QTWEBENGINE_CHROMIUM_FLAGS the user or a test set)
// with these switches added: a list switch the user already gave (V8 flags
// among them) is extended, the isolation ones are replaced, everything else
// is kept.
QByteArray withWidgetEngineFlags(const QByteArray &existing);

// Puts the result into QTWEBENGINE_CHROMIUM_FLAGS. Must run before the web
// engine starts, that is before the QApplication is created.
void applyWidgetEngineFlags();

} // namespace tavlora
