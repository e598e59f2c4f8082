#pragma once

#include "app/StoreFixture.h"
#include "dashboard/ui/DashboardView.h"
#include "support/PackageFixture.h"
#include "widgets/ui/PackageNameViewFactory.h"

#include <memory>

namespace tavlora::test {

// A 1920 × 1080 dashboard over a fresh store with three of the Overview
// page's packages installed; its views show the package names.
class ThreePackageDashboard : public StoreTest {
protected:
    void SetUp() override
    {
        for (const QString &id : {QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory")})
            writePackage(resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"),
                         validManifest(id, id.toUpper()));
        store = makeStore();
        view = std::make_unique<DashboardView>(*store, factory, time, nullptr);
        view->resize(1920, 1080);
        view->show();
    }

    std::unique_ptr<VornStore> store;
    PackageNameViewFactory factory;
    std::unique_ptr<DashboardView> view;
};

} // namespace tavlora::test
