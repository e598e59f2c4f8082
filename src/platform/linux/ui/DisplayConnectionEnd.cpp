#include "platform/linux/ui/DisplayConnectionEnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace tavlora {

namespace {

std::atomic<DisplayConnectionEnd *> watch{nullptr};

using ErrorQuestion = int (*)(xcb_connection_t *);

// libxcb's own answer.
ErrorQuestion libxcbAnswer()
{
    static const ErrorQuestion answer = [] {
        auto *found = reinterpret_cast<ErrorQuestion>(::dlsym(RTLD_NEXT, "xcb_connection_has_error"));
        if (!found) {
            std::fputs("libxcb’s xcb_connection_has_error cannot be found\n", stderr);
            std::abort();
        }
        return found;
    }();
    return answer;
}

} // namespace

DisplayConnectionEnd::DisplayConnectionEnd(std::function<void()> ended) : m_ended(std::move(ended))
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_connection = x11 ? x11->connection() : nullptr;
    // The plug-in's question reaches this program's answer only when the
    // program exports it.
    const bool answered = ::dlsym(RTLD_DEFAULT, "xcb_connection_has_error")
        == reinterpret_cast<void *>(&::xcb_connection_has_error);
    m_watching = m_connection && answered;
    if (m_watching)
        watch = this;
}

DisplayConnectionEnd::~DisplayConnectionEnd()
{
    DisplayConnectionEnd *self = this;
    watch.compare_exchange_strong(self, nullptr);
}

void DisplayConnectionEnd::connectionAsked(const void *connection, int error)
{
    if (error == 0)
        return;
    // Asked on another thread, the end is told when the main thread asks.
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return;
    DisplayConnectionEnd *watching = watch.load();
    if (!watching || connection != watching->m_connection || watching->m_told)
        return;
    watching->m_told = true;
    watching->m_ended();
}

} // namespace tavlora

// Answers for libxcb, in the whole process once exported: the plug-in's
// question, whichever thread asks, comes here first.
extern "C" int xcb_connection_has_error(xcb_connection_t *connection)
{
    const int error = tavlora::libxcbAnswer()(connection);
    tavlora::DisplayConnectionEnd::connectionAsked(connection, error);
    return error;
}
