#pragma once

#include <QByteArray>
#include <QList>

namespace tavlora {

// QTWEBENGINE_CHROMIUM_FLAGS with the widgets' switches merged in, and the
// names (without dashes) of the user's switches that gave way to them.
struct WidgetEngineFlags {
    QByteArray flags;
    QList<QByteArray> dropped;
};

// Chromium switches the widgets need. Those that close what a widget
// profile's request interceptor cannot see: WebRTC may use no UDP except
// through a proxy (the widgets' network gate carries none); the engine looks
// up no name itself (WebRTC's server names would reach the system's
// resolver before the gate); WebTransport (QUIC over UDP, from workers
// as well) and shared workers (whose WebSockets bypass the interceptor) are
// not offered to pages. And V8 set for many small pages, one renderer each.
//
// Returns `existing` (the QTWEBENGINE_CHROMIUM_FLAGS the user or a test set)
// read as the engine reads it (see readEngineSwitches) with these switches
// added: a list switch the user already gave is extended, the isolation
// ones hold whatever the user gave (theirs is dropped), a V8 flag the user
// set either way stays theirs, every other switch is kept.
//
// The engine reads its switches from this variable alone when it is set, and
// from the application's own command line only when it is not; once these
// are merged it is always set, so no switch on Tavlora's command line
// reaches the engine.
WidgetEngineFlags withWidgetEngineFlags(const QByteArray &existing);

// Puts the result into QTWEBENGINE_CHROMIUM_FLAGS and logs what was
// dropped. Must run before the web engine starts, that is before the
// QApplication is created.
void applyWidgetEngineFlags();

// Returns `existing` with the engine's proxy set to the widgets' network gate
// on 127.0.0.1:`port`, loopback included (the engine would otherwise go
// straight to local addresses). Every proxy switch of the user's is dropped,
// in whatever spelling: the gate itself goes on through the desktop's proxy.
WidgetEngineFlags withWidgetEngineProxy(const QByteArray &existing, quint16 port);

// Puts the result into QTWEBENGINE_CHROMIUM_FLAGS and logs what was
// dropped, before the engine starts.
void applyWidgetEngineProxy(quint16 port);

} // namespace tavlora
