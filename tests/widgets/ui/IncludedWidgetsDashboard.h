#pragma once

#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavlora::test {

// The included widgets on a dashboard of real web widgets, over a fresh
// support folder and a manual clock, at the preview's 1920 × 540. The
// first page's views are made once the window shows, one by one:
// construction waits for them.
struct IncludedWidgetsDashboard {
    IncludedWidgetsDashboard()
    {
        view.setGeometry(0, 0, 1920, 540);
        view.show();
        waitUntil([this] {
            for (const WidgetContainerView *container : view.containers()) {
                if (container->contentDeferred())
                    return false;
            }
            return true;
        }, 30'000);
    }

    static VornStore::Setup storeSetup(const TempDir &folder, ManualTime &time)
    {
        VornStore::Setup setup;
        setup.directory = folder.file(QStringLiteral("Vorn"));
        setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
        setup.clock = &time;
        setup.scheduler = &time;
        setup.startTimer = false;
        return setup;
    }

    TempDir folder;
    ManualTime time;
    VornStore store{storeSetup(folder, time)};
    WebWidgetViewFactory factory{store, nullptr};
    DashboardView view{store, factory, time, nullptr};
};

} // namespace tavlora::test
