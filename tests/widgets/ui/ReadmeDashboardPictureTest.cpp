#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "support/PageScript.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/XvfbRun.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlora {
namespace {

const char *childVariable = "TAVLORA_README_DASHBOARD_PICTURE";

// What the included widgets show until their first figures arrive.
const QStringList waitingTexts{QStringLiteral("Measuring"), QStringLiteral("Waiting for the first reading"),
                               QStringLiteral("Collecting history"), QStringLiteral("Reading the process list")};

QList<WebWidget *> webWidgets(const DashboardView &view)
{
    QList<WebWidget *> widgets;
    for (WidgetContainerView *container : view.containers()) {
        if (auto *web = qobject_cast<WebWidget *>(container->content()))
            widgets.append(web);
    }
    return widgets;
}

// The first still waiting text of the page, or none once it shows figures.
QString waitingFor(WebWidget &widget)
{
    const QString shown = test::evaluateJson(*widget.page(), QStringLiteral("document.body.innerText")).toString();
    for (const QString &text : waitingTexts) {
        if (shown.contains(text))
            return widget.instanceKey() + QStringLiteral(": ") + text;
    }
    return shown.isEmpty() ? widget.instanceKey() + QStringLiteral(": nothing shown") : QString();
}

// Runs in a child process on the X server the parent started: a fresh
// install's first page, on this machine's own clock and figures.
void takeDashboardPicture()
{
    test::TempDir folder;
    SystemClock clock;
    QtScheduler scheduler;
    VornStore::Setup setup;
    setup.directory = folder.file(QStringLiteral("Vorn"));
    setup.resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
    setup.clock = &clock;
    setup.scheduler = &scheduler;
    VornStore store(std::move(setup));
    WebWidgetViewFactory factory{store, nullptr};
    DashboardView view{store, factory, scheduler, nullptr};
    view.setGeometry(0, 0, 1920, 540);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 20'000));
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<WebWidget *> widgets = webWidgets(view);
        return !widgets.isEmpty() && widgets.size() == view.containers().size()
            && std::all_of(widgets.begin(), widgets.end(), [](WebWidget *w) { return w->presented(); });
    }, 60'000));

    QStringList waiting;
    const bool figures = test::waitUntil([&] {
        waiting.clear();
        for (WebWidget *widget : webWidgets(view)) {
            if (const QString text = waitingFor(*widget); !text.isEmpty())
                waiting << text;
        }
        return waiting.isEmpty();
    }, 90'000);
    ASSERT_TRUE(figures) << waiting.join(QStringLiteral("; ")).toStdString();
    // Charts of a dozen samples, and a second more so the last figures are
    // on screen too.
    EXPECT_TRUE(test::waitUntil([&] { return store.cpuHistory().size() >= 12; }, 60'000));
    const qint64 shownAt = clock.uptimeMs();
    test::waitUntil([&] { return clock.uptimeMs() - shownAt >= 1'000; }, 5'000);

    const QPoint origin = view.mapToGlobal(QPoint());
    const QImage picture =
        view.screen()->grabWindow(0, origin.x(), origin.y(), view.width(), view.height()).toImage();
    EXPECT_TRUE(test::saveDocPicture(picture, QStringLiteral("dashboard.png")));
}

} // namespace

// The README's picture of the dashboard, taken once every widget of the
// first page shows this machine's figures (not "Measuring…").
TEST(ReadmePictures, DashboardShowsRealFigures)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        takeDashboardPicture();
        return;
    }
    const test::XvfbRun run = test::runOnXvfb(QStringLiteral("ReadmePictures.DashboardShowsRealFigures"),
                                              QStringLiteral("1920x1080x24"), childVariable);
    if (!run.started)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

} // namespace tavlora
