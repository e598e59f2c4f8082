#pragma once

#include "widgets/WidgetPackage.h"

#include <QMetaObject>
#include <QString>

#include <functional>

class QWidget;

namespace tavlora {

// Makes the view that runs one widget package for one instance on the
// dashboard. The web widget host implements it; the dashboard only sizes the
// view and tells it the canvas scale.
class WidgetViewFactory {
public:
    virtual ~WidgetViewFactory() = default;

    virtual QWidget *createView(const WidgetPackage &package, const QString &instanceKey, QWidget *parent) = 0;
    // The dashboard's canvas is drawn at this scale; 1 at the reference size.
    virtual void setScale(QWidget *view, double scale) {}
    // Whether making a view takes long enough that a window about to show
    // for the first time should show first and get its views one by one.
    virtual bool makesViewsSlowly() const { return false; }
    // Whether the view shows its page's picture since it was last shown.
    // Views that draw as soon as they are shown always do.
    virtual bool presented(QWidget *view) const { return true; }
    // Calls `presented` each time the view comes to show its picture, until
    // the connection is dropped or `context` goes.
    virtual QMetaObject::Connection watchPresented(QWidget *view, QObject *context, std::function<void()> presented)
    {
        return {};
    }
};

} // namespace tavlora
