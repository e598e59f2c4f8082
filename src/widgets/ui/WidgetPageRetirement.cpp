#include "widgets/ui/WidgetPageRetirement.h"

#include "platform/ProcessKill.h"
#include "widgets/ui/WidgetRequestInterceptor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace tavlora {

void WidgetPageRetirement::retire(std::unique_ptr<QWebEnginePage> page, QWebEngineProfile *profile,
                                  WidgetRequestInterceptor *interceptor, int limitMs)
{
    if (interceptor)
        interceptor->refuseAll();
    auto *retirement = new WidgetPageRetirement(std::move(page), profile, limitMs);
    // Nothing the renderer runs after this can reach the network; what it
    // sent before meets the refusing interceptor.
    const qint64 renderer = retirement->m_page ? retirement->m_page->renderProcessPid() : 0;
    if (!killProcessNow(renderer))
        retirement->finish();
}

WidgetPageRetirement::WidgetPageRetirement(std::unique_ptr<QWebEnginePage> page, QWebEngineProfile *profile,
                                           int limitMs)
    : QObject(QCoreApplication::instance())
    , m_page(std::move(page))
    , m_profile(profile)
{
    if (m_page) {
        m_page->disconnect();
        connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, this, &WidgetPageRetirement::finish);
    }
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &WidgetPageRetirement::finish);
    m_limit.start(limitMs);
}

WidgetPageRetirement::~WidgetPageRetirement()
{
    m_page.reset();   // before its profile
    delete m_profile;
}

void WidgetPageRetirement::finish()
{
    m_limit.stop();
    // Not from inside the page's own signal.
    deleteLater();
}

void waitForRetiredWidgetPages(int limitMs)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    const QDeadlineTimer deadline(limitMs);
    while (!application->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly).isEmpty()
           && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace tavlora
