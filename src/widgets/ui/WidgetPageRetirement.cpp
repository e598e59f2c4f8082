#include "widgets/ui/WidgetPageRetirement.h"

#include "platform/ProcessPresence.h"
#include "widgets/ui/WidgetRequestInterceptor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace tavlora {

namespace {

// How often the renderer's end is looked for.
constexpr int pollMs = 20;

} // namespace

void WidgetPageRetirement::retire(QWebEnginePage *page, QWebEngineProfile *profile,
                                  WidgetRequestInterceptor *interceptor, int limitMs)
{
    if (interceptor)
        interceptor->refuseAll();
    const qint64 renderer = page ? page->renderProcessPid() : 0;
    delete page;   // its renderer ends once the engine has let go of it
    new WidgetPageRetirement(renderer, profile, limitMs);
}

WidgetPageRetirement::WidgetPageRetirement(qint64 renderer, QWebEngineProfile *profile, int limitMs)
    : QObject(QCoreApplication::instance())
    , m_renderer(renderer)
    , m_profile(profile)
{
    connect(&m_poll, &QTimer::timeout, this, &WidgetPageRetirement::check);
    m_poll.start(pollMs);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &QObject::deleteLater);
    m_limit.start(limitMs);
}

WidgetPageRetirement::~WidgetPageRetirement()
{
    delete m_profile;
}

void WidgetPageRetirement::check()
{
    if (processExists(m_renderer))
        return;
    m_poll.stop();
    m_limit.stop();
    deleteLater();
}

void waitForRetiredWidgetPages(int limitMs)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    const auto done = [application] {
        return application->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly).isEmpty();
    };
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(pollMs);
    loop.exec();
}

} // namespace tavlora
