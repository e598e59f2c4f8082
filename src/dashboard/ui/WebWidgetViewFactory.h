#pragma once

#include "app/WidgetBridge.h"
#include "dashboard/ui/WidgetViewFactory.h"

namespace tavlora {

class DisplayIdentifier;
class VornStore;

// The dashboard's widget views: one web widget per package instance, all
// served by the store through one set of widget services.
class WebWidgetViewFactory final : public WidgetViewFactory {
public:
    // `displays` tells a widget whether its window is on the touch display.
    WebWidgetViewFactory(VornStore &store, const DisplayIdentifier *displays);

    QWidget *createView(const WidgetPackage &package, const QString &instanceKey, QWidget *parent) override;
    // The page is zoomed with the canvas so it lays out at its reference size.
    void setScale(QWidget *view, double scale) override;
    bool makesViewsSlowly() const override { return true; }
    bool presented(QWidget *view) const override;
    // Called when a widget on screen showed no picture in time while no
    // widget has shown one yet.
    void setFrameOverdueHandler(std::function<void()> handler) { m_frameOverdue = std::move(handler); }
    QMetaObject::Connection watchPresented(QWidget *view, QObject *context,
                                           std::function<void()> presented) override;

private:
    VornStore &m_store;
    const DisplayIdentifier *m_displays;
    StoreWidgetServices m_services;
    std::function<void()> m_frameOverdue;
    bool m_anyPresented = false;
};

} // namespace tavlora
