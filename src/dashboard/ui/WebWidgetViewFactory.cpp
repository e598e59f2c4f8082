/*
 * Builds one WebWidget per package instance, gives it the display identifier and the widget
 * services it should use, and tracks whether any page it made has drawn yet. services() decides
 * the source of states at creation time: the store-backed set, or the replay once replayStates()
 * has run. Scale changes go to the widget's canvas and to its page zoom. Views that are not
 * WebWidgets count as presented and get no watch. The overdue handler fires only while no view
 * from this factory has presented a frame.
 */
#include "dashboard/ui/WebWidgetViewFactory.h"

#include "app/VornStore.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"

#include <algorithm>

namespace tavlora {

namespace {
// The zoom range a web page accepts.
constexpr double minimumZoom = 0.25;
constexpr double maximumZoom = 5.0;
}

WebWidgetViewFactory::WebWidgetViewFactory(VornStore &store, const DisplayIdentifier *displays)
    : m_store(store), m_displays(displays), m_services(store)
{
}

void WebWidgetViewFactory::replayStates(const QString &folder)
{
    // Replacing m_replay destroys any earlier replay. Views already made keep the services they
    // were given; only later createView() calls read the new one.
    m_replay = std::make_unique<ReplayedWidgetServices>(m_services, folder);
    QObject::connect(&m_store, &VornStore::nowChanged, m_replay.get(), &ReplayedWidgetServices::advance);
}

WidgetServices &WebWidgetViewFactory::services()
{
    if (m_replay)
        return *m_replay;
    return m_services;
}

QWidget *WebWidgetViewFactory::createView(const WidgetPackage &package, const QString &instanceKey, QWidget *parent)
{
    auto *view = new WebWidget(package, m_store.widgets().sdkDirectory(), instanceKey, services(), parent);
    view->setDisplayIdentifier(m_displays);
    // One page that stays a flat colour says nothing about the drawing
    // path; no page drawing at all does.
    QObject::connect(view, &WebWidget::framePresented, view, [this] { m_anyPresented = true; });
    QObject::connect(view, &WebWidget::frameOverdue, view, [this] {
        if (m_frameOverdue && !m_anyPresented)
            m_frameOverdue();
    });
    return view;
}

void WebWidgetViewFactory::setScale(QWidget *view, double scale)
{
    auto *web = qobject_cast<WebWidget *>(view);
    if (!web)
        return;
    web->setCanvasScale(scale);
    if (web->page())
        web->page()->setZoomFactor(std::clamp(scale, minimumZoom, maximumZoom));
}

bool WebWidgetViewFactory::presented(QWidget *view) const
{
    auto *web = qobject_cast<WebWidget *>(view);
    return !web || web->presented();
}

QMetaObject::Connection WebWidgetViewFactory::watchPresented(QWidget *view, QObject *context,
                                                             std::function<void()> presented)
{
    auto *web = qobject_cast<WebWidget *>(view);
    if (!web)
        return {};
    return QObject::connect(web, &WebWidget::framePresented, context, std::move(presented));
}

} // namespace tavlora
