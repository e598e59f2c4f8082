#include "widgets/ui/WidgetPageRetirement.h"

#include "widgets/ui/WidgetRequestInterceptor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <utility>

namespace tavlora {

Q_LOGGING_CATEGORY(lcPageRetirement, "tavlora.widgets.retirement")

namespace {

// How often the renderer's end is looked for, and later, once it is
// overdue and only the log and memory are at stake.
constexpr int pollMs = 20;
constexpr int overduePollMs = 1'000;

bool &quitting()
{
    static bool quit = false;
    return quit;
}

QList<QPointer<QWebEnginePage>> &livePages()
{
    static QList<QPointer<QWebEnginePage>> pages;
    return pages;
}

// Every widget has a profile of its own, and the engine never lets two
// profiles share a renderer; this holds that up before a renderer is ended.
bool rendererShown(qint64 renderer)
{
    QList<QPointer<QWebEnginePage>> &pages = livePages();
    pages.removeAll(nullptr);
    return std::any_of(pages.cbegin(), pages.cend(),
                       [renderer](const QPointer<QWebEnginePage> &page) { return page->renderProcessPid() == renderer; });
}

// Ends the page's renderer: whatever its workers still hold goes with it.
// The page's content policy keeps frames of other sites out, so its frames
// and workers all run in this one process.
void endRenderer(const ProcessHandle &renderer)
{
    if (rendererShown(renderer.pid())) {
        qCWarning(lcPageRetirement, "A retired widget page's renderer (%lld) also shows another page: it stays",
                  renderer.pid());
        return;
    }
    if (!renderer.killIfDescendant())
        qCWarning(lcPageRetirement, "A retired widget page's renderer (%lld) could not be ended", renderer.pid());
}

QList<WidgetPageRetirement *> retirements()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application ? application->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly)
                       : QList<WidgetPageRetirement *>();
}

} // namespace

void WidgetPageRetirement::enlist(QWebEnginePage *page)
{
    if (page)
        livePages().append(page);
}

void WidgetPageRetirement::applicationQuit()
{
    quitting() = true;
    // Those retired before still wait for the engine to report their
    // renderer's end, which would come in the loop run after quitting.
    const QList<WidgetPageRetirement *> pending = retirements();
    for (WidgetPageRetirement *retirement : pending)
        retirement->releasePage();
}

void WidgetPageRetirement::retire(QWebEnginePage *page, QWebEngineProfile *profile,
                                  WidgetRequestInterceptor *interceptor)
{
    if (interceptor)
        interceptor->refuseAll();
    livePages().removeAll(page);
    // Taken while the page still holds its renderer, so the number cannot
    // have gone to another process yet.
    ProcessHandle renderer(page ? page->renderProcessPid() : 0);
    if (renderer.exists())
        endRenderer(renderer);
    if (!renderer.exists() || quitting()) {
        delete page;   // nothing of it is left to report, or no loop to wait in
        page = nullptr;
    }
    new WidgetPageRetirement(page, std::move(renderer), profile, interceptor);
}

WidgetPageRetirement::WidgetPageRetirement(QWebEnginePage *page, ProcessHandle renderer, QWebEngineProfile *profile,
                                           WidgetRequestInterceptor *interceptor)
    : QObject(QCoreApplication::instance())
    , m_page(page)
    , m_renderer(std::move(renderer))
    , m_profile(profile)
{
    if (m_page) {
        // Queued: the page is deleted, and not inside its own signal.
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &WidgetPageRetirement::releasePage,
                Qt::QueuedConnection);
    }
    if (interceptor)
        connect(interceptor, &WidgetRequestInterceptor::requestBlocked, this, &WidgetPageRetirement::refused);
    connect(&m_poll, &QTimer::timeout, this, &WidgetPageRetirement::check);
    m_poll.start(pollMs);
    m_overdue.setSingleShot(true);
    connect(&m_overdue, &QTimer::timeout, this, &WidgetPageRetirement::reportOverdue);
    m_overdue.start(overdueMs);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    // The engine's work waits as events posted to this thread: once the
    // thread is about to sleep, none is left for the profile's deletion to run.
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        m_idleWait = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                             &WidgetPageRetirement::releaseProfile, Qt::SingleShotConnection);
    });
}

WidgetPageRetirement::~WidgetPageRetirement()
{
    delete m_page;
}

void WidgetPageRetirement::releasePage()
{
    // The engine has handled the renderer's end, with the interceptor
    // refusing what it had read from it until then.
    delete m_page;
    m_page = nullptr;
    check();
}

void WidgetPageRetirement::check()
{
    // The number stays taken until the engine has collected the process.
    if (m_rendererGone || m_page || m_renderer.exists())
        return;
    m_rendererGone = true;
    m_poll.stop();
    m_overdue.stop();
    m_quiet.start();
}

void WidgetPageRetirement::refused()
{
    if (!m_rendererGone)
        return;
    disconnect(m_idleWait);
    m_quiet.start();
}

void WidgetPageRetirement::releaseProfile()
{
    delete m_profile;
    m_profile = nullptr;
    deleteLater();
}

void WidgetPageRetirement::end()
{
    delete m_page;
    m_page = nullptr;
    delete m_profile;
    m_profile = nullptr;
}

void WidgetPageRetirement::reportOverdue()
{
    qCWarning(lcPageRetirement, "A retired widget page's renderer (%lld) is still running: its profile stays",
              m_renderer.pid());
    m_poll.start(overduePollMs);
}

void waitForRetiredWidgetPages(int limitMs)
{
    const auto done = [] {
        const QList<WidgetPageRetirement *> pending = retirements();
        return std::all_of(pending.cbegin(), pending.cend(),
                           [](const WidgetPageRetirement *retirement) { return retirement->rendererGone(); });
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

void endWidgetPageRetirements(int limitMs)
{
    // Views let go of with deleteLater retire their pages now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WidgetPageRetirement::applicationQuit();
    waitForRetiredWidgetPages(limitMs);
    const QList<WidgetPageRetirement *> pending = retirements();
    for (WidgetPageRetirement *retirement : pending) {
        retirement->end();
        delete retirement;
    }
    // The engine deletes a page's own view later, once the page is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace tavlora
