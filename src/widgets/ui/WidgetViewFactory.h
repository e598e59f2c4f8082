#pragma once

#include "widgets/WidgetPackage.h"

#include <QString>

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
};

} // namespace tavlora
