#pragma once

#include "app/ReplayedWidgetServices.h"
#include "app/WidgetBridge.h"
#include "dashboard/ui/WidgetViewFactory.h"

#include <memory>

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
    // Views made from now on push the states recorded in `folder` (one file
    // "<instance key>.jsonl" per widget), a state a second, in place of
    // their own; for benchmarks beside another program.
    void replayStates(const QString &folder);

private:
    WidgetServices &services();

    VornStore &m_store;
    const DisplayIdentifier *m_displays;
    StoreWidgetServices m_services;
    std::unique_ptr<ReplayedWidgetServices> m_replay;
    std::function<void()> m_frameOverdue;
    bool m_anyPresented = false;
};

} // namespace tavlora
