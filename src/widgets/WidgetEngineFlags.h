#pragma once

#include <QByteArray>

namespace tavlora {

// Chromium switches the widgets need. Those that close what a widget
// profile's request interceptor cannot see: WebRTC may use no UDP except
// through a proxy (the widgets' network gate carries none); the engine looks
// up no name itself (WebRTC's server names would reach the system's
// resolver before the gate); WebTransport (QUIC over UDP, from workers
// as well) and shared workers (whose WebSockets bypass the interceptor) are
// not offered to pages. And V8 set for many small pages, one renderer each.
//
// Returns `existing` (the QTWEBENGINE_CHROMIUM_FLAGS the user or a test set,
// split as the engine splits them: at blanks outside double quotes) with
// these switches added: a list switch the user already gave is
// extended, the isolation ones are replaced, a V8 flag the user set either
// way stays theirs, everything else is kept.
QByteArray withWidgetEngineFlags(const QByteArray &existing);

// Puts the result into QTWEBENGINE_CHROMIUM_FLAGS. Must run before the web
// engine starts, that is before the QApplication is created.
void applyWidgetEngineFlags();

// Returns `existing` with the engine's proxy set to the widgets' network gate
// on 127.0.0.1:`port`, loopback included (the engine would otherwise go
// straight to local addresses). Any proxy switch of the user's gives way: the
// gate itself goes on through the desktop's proxy.
QByteArray withWidgetEngineProxy(const QByteArray &existing, quint16 port);

// Puts the result into QTWEBENGINE_CHROMIUM_FLAGS, before the engine starts.
void applyWidgetEngineProxy(quint16 port);

} // namespace tavlora
