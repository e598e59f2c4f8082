#include "platform/linux/ui/DisplayConnectionEnd.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>

#include <glib.h>
#include <xcb/xcb.h>

namespace tavlora {

// A GLib source that is ready once the connection has an error.
struct DisplayConnectionEnd::Source {
    GSource source;   // first: GLib hands this back
    xcb_connection_t *connection;
    const std::function<void()> *ended;
};

namespace {

using Source = DisplayConnectionEnd::Source;

gboolean broken(GSource *source)
{
    return xcb_connection_has_error(reinterpret_cast<Source *>(source)->connection) != 0;
}

gboolean prepare(GSource *source, gint *timeout)
{
    *timeout = -1;   // nothing to wait for: the loop wakes for Qt's reader of the connection
    return broken(source);
}

gboolean dispatch(GSource *source, GSourceFunc, gpointer)
{
    (*reinterpret_cast<Source *>(source)->ended)();
    return G_SOURCE_REMOVE;
}

GSourceFuncs sourceFunctions = {prepare, broken, dispatch, nullptr, nullptr, nullptr};

} // namespace

DisplayConnectionEnd::DisplayConnectionEnd(std::function<void()> ended) : m_ended(std::move(ended))
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    if (!connection || !loop || !loop->inherits("QEventDispatcherGlib"))
        return;
    m_source = reinterpret_cast<Source *>(g_source_new(&sourceFunctions, sizeof(Source)));
    m_source->connection = connection;
    m_source->ended = &m_ended;
    // Qt's sources, its reader of the connection's events among them, all
    // have the default priority; GLib runs none of a lower priority in a
    // round where one of a higher one is ready.
    g_source_set_priority(&m_source->source, G_PRIORITY_HIGH);
    GMainContext *context = g_main_context_ref_thread_default();
    g_source_attach(&m_source->source, context);
    g_main_context_unref(context);
}

DisplayConnectionEnd::~DisplayConnectionEnd()
{
    if (!m_source)
        return;
    g_source_destroy(&m_source->source);
    g_source_unref(&m_source->source);
}

} // namespace tavlora
