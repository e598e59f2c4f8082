#pragma once

#include "dashboard/ui/WidgetViewFactory.h"

namespace tavlora {

// A light stand-in for the web widget host: shows the package name on a tile,
// so dashboard layout tests need no web engine.
class PackageNameViewFactory final : public WidgetViewFactory {
public:
    QWidget *createView(const WidgetPackage &package, const QString &instanceKey, QWidget *parent) override;
    void setScale(QWidget *view, double scale) override;
};

} // namespace tavlora
