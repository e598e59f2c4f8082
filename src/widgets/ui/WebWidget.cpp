#include "widgets/ui/WebWidget.h"

#include "model/Theme.h"
#include "model/ui/ThemeColors.h"
#include "platform/DisplayIdentity.h"
#include "platform/linux/ui/QtScreenDescriptions.h"
#include "platform/RegularFileReader.h"
#include "widgets/ui/WebViewFrameWatch.h"
#include "widgets/ui/WidgetFailureCard.h"
#include "widgets/ui/WidgetOutline.h"
#include "widgets/ui/WidgetPageRetirement.h"
#include "widgets/ui/WidgetRequestInterceptor.h"
#include "widgets/ui/WidgetSchemeHandler.h"
#include "widgets/ui/WidgetWebPage.h"
#include "widgets/WidgetNavigation.h"
#include "widgets/WidgetResources.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace tavlora {

// One line per state push; the memory soak counts them.
Q_LOGGING_CATEGORY(lcWidgetPushes, "tavlora.widgets.push", QtWarningMsg)
// The whole pushed state, one line each; the side-by-side benchmark records
// them to push the same states to a plain program.
Q_LOGGING_CATEGORY(lcWidgetStates, "tavlora.widgets.state", QtWarningMsg)

namespace {

// How often a view shown again without a picture is asked to draw: the first
// time only once the engine had time for its frame, since a size change drops
// the picture and makes it draw anew.
constexpr int redrawNudgeMs = 500;

// The SDK is a few kilobytes; TAVLORA_RESOURCES may point anywhere, so the
// file is read like any other that is not ours: regular and small.
constexpr qint64 maximumSdkBytes = 1 << 20;

QString readSdk(const QString &sdkFolder)
{
    const Result<BoundedFile> file =
        readRegularFile(sdkFolder + QStringLiteral("/vorn.js"), maximumSdkBytes, FileLinks::FollowToRegularFile);
    if (!file || file->tooLarge)
        return QString();
    return QString::fromUtf8(file->bytes);
}

// Stands in for the page until its picture is on screen.
class LoadingTile : public QWidget {
public:
    explicit LoadingTile(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), VornTheme::qColor(VornTheme::surface));
    }
};

class WebWidgetScrollTarget : public WebScrollTarget {
public:
    WebWidgetScrollTarget(WebWidget *widget, QWidget *view) : m_widget(widget), m_view(view) {}

    bool alive() const override { return m_widget && m_view; }
    std::optional<QPointF> fromGlobal(QPointF screenPoint) const override
    {
        if (!alive() || !m_view->window() || !m_view->window()->windowHandle())
            return std::nullopt;
        return m_view->mapFromGlobal(screenPoint);
    }
    double zoomFactor() const override
    {
        return alive() && m_widget->page() ? m_widget->page()->zoomFactor() : 1.0;
    }
    void runScript(const QString &script) override
    {
        if (alive() && m_widget->page())
            m_widget->page()->runJavaScript(script, QWebEngineScript::MainWorld);
    }

private:
    QPointer<WebWidget> m_widget;
    QPointer<QWidget> m_view;
};

// Everything a widget page does not need is off: windows, plugins,
// clipboard, full screen, and the engine's own pages and prefetches.
void restrictPageSettings(QWebEngineSettings &settings)
{
    settings.setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings.setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings.setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings.setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings.setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings.setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings.setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings.setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings.setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings.setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings.setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings.setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings.setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings.setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings.setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings.setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
}

} // namespace

WebWidget::WebWidget(WidgetPackage package, const QString &sdkFolder, const std::optional<QString> &instanceID,
                     WidgetServices &services, QWidget *parent)
    : TouchContentWidget(parent)
    , m_package(std::move(package))
    , m_services(services)
    , m_entry(widgetEntryUrl(m_package.manifest))
{
    m_coordinator = std::make_unique<WidgetCoordinator>(m_package.manifest,
                                                        instanceID.value_or(m_package.manifest.id), services);
    m_coordinator->attachPage(this);
    connect(m_coordinator.get(), &WidgetCoordinator::controlsChanged, this, &WebWidget::touchRegionsChanged);

    makeProfile(sdkFolder);
    makePage(sdkFolder);
    makeView();
    makeCards();
    if (const std::optional<QString> closed = gateClosedText()) {
        setFailure(*closed);
        if (!m_gate->pagesMayLoad())
            return;
    }
    m_page->load(m_entry);
}

void WebWidget::makeProfile(const QString &sdkFolder)
{
    // No name: off the record, so nothing outlives the view or is shared.
    m_profile = new QWebEngineProfile(this);
    m_handler = new WidgetSchemeHandler(m_package, sdkFolder, m_profile);
    m_profile->installUrlSchemeHandler(widgetScheme, m_handler);
    // The guarantee that nothing leaves except to the declared origins; the
    // pages' own policy does not reach workers and other contexts.
    m_interceptor = new WidgetRequestInterceptor(m_package.manifest, m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });
}

void WebWidget::makePage(const QString &sdkFolder)
{
    m_page = std::make_unique<WidgetWebPage>(m_profile);
    m_page->setLogName(m_coordinator->instanceKey());
    m_gate = WidgetNetworkGate::installed();
    if (m_gate) {
        m_networkPass = m_gate->admit(m_package.manifest);
        m_page->setNetworkPass(m_networkPass);
    }
    WidgetPageRetirement::enlist(m_page.get());
    restrictPageSettings(*m_page->settings());
    m_page->setBackgroundColor(Qt::transparent);

    m_endpoint = new WidgetMessageEndpoint([this](const QJsonValue &body) { receive(body); }, this);
    m_channel = new QWebChannel(this);
    attachWidgetChannel(*m_page, *m_channel, *m_endpoint);
    if (m_gate && !m_gate->failure() && m_package.manifest.permissions.contains(QLatin1String("network")))
        installWidgetGatePassScript(*m_page);
    installWidgetScripts(*m_page, readSdk(sdkFolder));

    connect(m_page.get(), &WidgetWebPage::navigationRefused, this, &WebWidget::navigationRefused);
    connect(m_page.get(), &QWebEnginePage::loadingChanged, this, &WebWidget::loadingChanged);
    connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) { setFailure(stoppedText); });
}

void WebWidget::makeView()
{
    m_view = new QWebEngineView(this);
    m_view->setPage(m_page.get());
    m_frames = new WebViewFrameWatch(m_view, Qt::transparent, this);
    connect(m_frames, &WebViewFrameWatch::framePresented, this, [this] {
        if (!m_pushedSinceLoad)
            return;   // drawn before its data: looked at again after the push
        m_frameDeadline->stop();
        m_redrawNudge->stop();
        showLoadingTile(false);
        Q_EMIT framePresented();
    });
    // A view shown again after being hidden sometimes gets no new frame
    // from the engine until its size changes: a one-pixel change asks for one.
    m_redrawNudge = new QTimer(this);
    m_redrawNudge->setSingleShot(true);
    connect(m_redrawNudge, &QTimer::timeout, this, [this] {
        if (presented() || !isVisible())
            return;
        const QRect area = rect();
        m_view->setGeometry(area.adjusted(0, 0, 0, -1));
        QTimer::singleShot(0, this, [this] { m_view->setGeometry(rect()); });
        m_redrawNudge->start(redrawNudgeMs);
    });
    m_frameDeadline = new QTimer(this);
    m_frameDeadline->setSingleShot(true);
    m_frameDeadline->setInterval(frameDeadlineMs);
    connect(m_frameDeadline, &QTimer::timeout, this, [this] {
        const QWindow *shownIn = window()->windowHandle();
        if (!presented() && isVisible() && shownIn && shownIn->isExposed())
            Q_EMIT frameOverdue();
    });
}

void WebWidget::makeCards()
{
    m_loadingTile = new LoadingTile(this);
    m_card = new WidgetFailureCard(m_package.manifest.name, reloadTitle, this);
    m_card->hide();
    connect(m_card->button(), &QPushButton::clicked, this, &WebWidget::reloadWidget);
    m_outline = new WidgetOutline(this);
}

// The card a closed gate puts on this widget, if any: on every widget when
// no page may load, else on those with the network permission.
std::optional<QString> WebWidget::gateClosedText() const
{
    if (!m_gate || !m_gate->failure())
        return std::nullopt;
    if (!m_gate->pagesMayLoad())
        return noPageWithoutGateText(*m_gate->failure());
    if (m_package.manifest.permissions.contains(QLatin1String("network")))
        return networkGateClosedText(*m_gate->failure());
    return std::nullopt;
}

QString WebWidget::noPageWithoutGateText(const QString &cause)
{
    return QStringLiteral("This widget can’t start: Tavlora couldn’t open its network gate on 127.0.0.1 (%1), "
                          "and without it no widget page may load. Restart Tavlora to try again.")
        .arg(cause);
}

QString WebWidget::networkGateClosedText(const QString &cause)
{
    return QStringLiteral("This widget can’t reach the network: Tavlora couldn’t open its network gate on "
                          "127.0.0.1 (%1). Restart Tavlora to try again.")
        .arg(cause);
}

WebWidget::~WebWidget()
{
    m_coordinator->attachPage(nullptr);
    m_page->disconnect(this);
    m_page->setWebChannel(nullptr);
    delete m_view;
    m_view = nullptr;
    // The page's workers may still be sending: its renderer is ended, and
    // the profile and its interceptor stay until that renderer is gone.
    m_profile->setParent(nullptr);
    if (m_gate)
        m_gate->revoke(m_networkPass);
    WidgetPageRetirement::retire(m_page.release(), m_profile, m_interceptor);
    m_profile = nullptr;
    m_interceptor = nullptr;
}

void WebWidget::receive(const QJsonValue &body)
{
    // The handler lives only in the main frame, so the page's own URL tells
    // whose document posted.
    m_coordinator->receive(body, true, m_page->url());
}

void WebWidget::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // A refused navigation also starts (and then stops) a load; the
        // page it would have replaced stays and keeps being served.
        if (allowsWidgetNavigation(info.url(), true)) {
            m_pushedSinceLoad = false;
            m_endpoint->clearState();
            m_coordinator->navigationStarted();
        }
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_committed = true;
        m_coordinator->loadFinished();
        if (!presented())
            m_frameDeadline->start();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        const QString served = m_handler->failureText(info.url());
        setFailure(served.isEmpty() ? info.errorString() : served);
        break;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
}

void WebWidget::setFailure(const QString &text)
{
    const bool wasPresented = presented();
    m_failure = text.isEmpty() ? QStringLiteral("The widget could not be loaded.") : text;
    m_card->setText(*m_failure);
    m_card->show();
    m_card->raise();
    m_outline->raise();
    showLoadingTile(false);
    Q_EMIT failureChanged();
    if (!wasPresented)
        Q_EMIT framePresented();
}

bool WebWidget::presented() const
{
    // Before its first state a page shows only its frame, not its data.
    return m_failure.has_value() || (m_pushedSinceLoad && m_frames->presented());
}

void WebWidget::showLoadingTile(bool shown)
{
    m_loadingTile->setVisible(shown);
    if (shown) {
        m_loadingTile->raise();
        m_outline->raise();
    }
}

void WebWidget::reloadWidget()
{
    // A closed gate stays closed until Tavlora starts again: its card stays.
    if (const std::optional<QString> closed = gateClosedText()) {
        setFailure(*closed);
        if (!m_gate->pagesMayLoad())
            return;
    } else {
        m_failure.reset();
        m_card->hide();
        Q_EMIT failureChanged();
    }
    if (m_committed)
        m_page->triggerAction(QWebEnginePage::Reload);
    else
        m_page->load(m_entry);
}

QList<TouchRegion> WebWidget::touchRegions() const
{
    // A region may outlive this widget in the touch side's lists.
    QPointer<QWebEnginePage> page(m_page.get());
    return webControlRegions(instanceKey(), m_coordinator->controls(), QPointF(), [page](qint64 id) {
        if (page)
            page->runJavaScript(widgetActivateScript(id), QWebEngineScript::MainWorld);
    });
}

double WebWidget::contentZoom() const
{
    return m_page ? m_page->zoomFactor() : 1.0;
}

std::shared_ptr<WebScrollTarget> WebWidget::scrollTarget()
{
    return std::make_shared<WebWidgetScrollTarget>(this, m_view);
}

void WebWidget::runScript(const QString &script)
{
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void WebWidget::pushState(const WidgetStateText &state)
{
    qCDebug(lcWidgetPushes).noquote() << "widget push" << instanceKey() << state.size();
    qCDebug(lcWidgetStates).noquote() << "widget state" << m_package.manifest.id << instanceKey()
                                      << QString::fromUtf8(widgetStateJson(state));
    m_endpoint->pushState(state);
    if (!m_pushedSinceLoad) {
        // Only a picture drawn with the data counts.
        m_pushedSinceLoad = true;
        m_frames->dataSent();
    }
}

bool WebWidget::touchMode() const
{
    if (!m_displays || !m_services.directTouchEnabled())
        return false;
    const QWidget *top = window();
    const QScreen *screen = top && top->windowHandle() ? top->windowHandle()->screen() : nullptr;
    return screen && m_displays->isTouchDisplay(vornDisplayID(*screen, *m_displays));
}

void WebWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect area = rect();
    m_view->setGeometry(area);
    m_loadingTile->setGeometry(area);
    m_card->setGeometry(area);
    m_outline->setGeometry(area);
}

// A page off screen (kept for its page being shown again) is paused.
void WebWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_coordinator->setPaused(false);
    m_frames->check();
    if (m_committed)
        m_redrawNudge->start(redrawNudgeMs);
}

void WebWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_coordinator->setPaused(true);
    // Shown again, the page may need to draw again before it shows.
    m_frames->reset();
    showLoadingTile(!m_failure);
}

void WebWidget::setCanvasScale(qreal scale)
{
    if (scale <= 0 || qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    m_outline->setScale(scale);
}

} // namespace tavlora
