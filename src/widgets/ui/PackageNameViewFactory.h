#pragma once

#include "widgets/ui/WidgetViewFactory.h"

namespace tavlora {

// Shows a package's name on a tile where the web widget host is not in use.
class PackageNameViewFactory final : public WidgetViewFactory {
public:
    QWidget *createView(const WidgetPackage &package, const QString &instanceKey, QWidget *parent) override;
    void setScale(QWidget *view, double scale) override;
};

} // namespace tavlora
