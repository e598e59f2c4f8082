#pragma once

#include "touch/TouchDesktop.h"
#include "touch/TouchRegion.h"
#include "touch/ui/TouchContentWidget.h"
#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetNetworkGate.h"
#include "widgets/WidgetPackage.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace tavlora {

class DisplayIdentifier;
class WidgetFailureCard;
class WidgetOutline;
class WidgetMessageEndpoint;
class WidgetRequestInterceptor;
class WebViewFrameWatch;
class WidgetSchemeHandler;
class WidgetWebPage;

// Runs one widget package in its own web view: an off-the-record profile
// that serves only the package and the SDK folder and lets no request out
// except to the manifest's declared origins, the SDK and the message
// handler injected into the main frame, navigation kept to the widget's own
// HTML documents, downloads and permission requests refused, a failure
// card with "Reload widget", and the page's controls published as touch
// regions.
class WebWidget : public TouchContentWidget, private WidgetPageHandle {
    Q_OBJECT

public:
    static inline const QString stoppedText = QStringLiteral("The widget stopped. Reload it to continue.");
    static inline const QString reloadTitle = QStringLiteral("Reload widget");
    // The card of a widget with the network permission when the network gate
    // could not open; `cause` is the system's reason.
    static QString networkGateClosedText(const QString &cause);
    // The card of every widget when the gate could not open and no page may
    // load without it.
    static QString noPageWithoutGateText(const QString &cause);

    // `instanceID` is the widget kind's raw value; without one the manifest
    // id is the instance key. `sdkFolder` holds "vorn.js".
    WebWidget(WidgetPackage package, const QString &sdkFolder, const std::optional<QString> &instanceID,
              WidgetServices &services, QWidget *parent = nullptr);
    ~WebWidget() override;

    // Used for "touchMode": which display the window is on.
    void setDisplayIdentifier(const DisplayIdentifier *identifier) { m_displays = identifier; }

    const WidgetPackage &package() const { return m_package; }
    QString instanceKey() const { return m_coordinator->instanceKey(); }
    WidgetCoordinator &coordinator() const { return *m_coordinator; }
    WidgetWebPage *page() const { return m_page.get(); }
    QWebEngineProfile *profile() const { return m_profile; }
    WidgetRequestInterceptor *requestInterceptor() const { return m_interceptor; }

    // The dashboard's canvas scale: the corners and the outline are drawn in
    // canvas points.
    void setCanvasScale(qreal scale);
    qreal canvasScale() const { return m_scale; }

    // The text on the failure card; none while the page shows.
    std::optional<QString> failure() const { return m_failure; }
    // Clears the card and loads the page again: a reload of the committed
    // document, or the entry page when nothing was ever shown.
    void reloadWidget();

    // The page's picture is on screen since the widget was last shown (or
    // the failure card is). Until then a plain tile stands in for it.
    bool presented() const;
    static constexpr int frameDeadlineMs = 10'000;

    // One tap region per declared control, in the page's CSS pixels.
    QList<TouchRegion> touchRegions() const override;
    // The page's zoom factor.
    double contentZoom() const override;
    // Where a finger scroll over this widget is sent.
    std::shared_ptr<WebScrollTarget> scrollTarget() override;

Q_SIGNALS:
    void failureChanged();
    // presented() became true.
    void framePresented();
    // The page loaded and the widget is on screen, but no picture of it
    // showed within frameDeadlineMs.
    void frameOverdue();
    void navigationRefused(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void runScript(const QString &script) override;
    void pushState(const WidgetStateText &state) override;
    bool touchMode() const override;

    void makeProfile(const QString &sdkFolder);
    void makePage(const QString &sdkFolder);
    void makeView();
    void makeCards();
    std::optional<QString> gateClosedText() const;
    void receive(const QJsonValue &body);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void setFailure(const QString &text);
    void showLoadingTile(bool shown);

    WidgetPackage m_package;
    WidgetServices &m_services;
    QUrl m_entry;
    const DisplayIdentifier *m_displays = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    WidgetSchemeHandler *m_handler = nullptr;
    WidgetRequestInterceptor *m_interceptor = nullptr;
    QPointer<WidgetNetworkGate> m_gate;
    WidgetNetworkGate::Pass m_networkPass;
    std::unique_ptr<WidgetWebPage> m_page;
    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
    WidgetMessageEndpoint *m_endpoint = nullptr;
    WidgetFailureCard *m_card = nullptr;
    WebViewFrameWatch *m_frames = nullptr;
    QWidget *m_loadingTile = nullptr;
    QTimer *m_frameDeadline = nullptr;
    QTimer *m_redrawNudge = nullptr;
    WidgetOutline *m_outline = nullptr;
    std::unique_ptr<WidgetCoordinator> m_coordinator;
    std::optional<QString> m_failure;
    bool m_committed = false;
    bool m_pushedSinceLoad = false;   // the page has had its state since it loaded
    qreal m_scale = 1;
};

} // namespace tavlora
