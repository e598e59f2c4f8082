#include "app/VornStore.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "widgets/ui/DashboardView.h"
#include "widgets/ui/WebViewRendering.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WebWidgetViewFactory.h"
#include "widgets/ui/WidgetContainerView.h"

#include "IncludedWidgetsDashboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

const char *childVariable = "TAVLORA_PAINT_CHECK_UNDER_X";

// Text on a tile: enough pixels that differ from the tile's most common
// colour. A tile that never painted is one flat colour.
bool showsContent(const QImage &tile)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < tile.height(); y += 2)
        for (int x = 0; x < tile.width(); x += 2)
            ++counts[tile.pixel(x, y) & 0xf0f0f0];
    int most = 0;
    int total = 0;
    for (int n : std::as_const(counts)) {
        most = std::max(most, n);
        total += n;
    }
    return total > 0 && total - most >= total / 200;
}

QImage onScreen(const QWidget &widget)
{
    const QPoint origin = widget.mapToGlobal(QPoint());
    // Inside the rounded corners and the outline.
    const QRect area = QRect(origin, widget.size()).adjusted(12, 12, -12, -12);
    return widget.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Runs in a child process on the X server the parent started.
void checkEveryPageChange()
{
    test::IncludedWidgetsDashboard dashboard;
    VornStore &store = dashboard.store;
    DashboardView &view = dashboard.view;
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible() && view.windowHandle()->isExposed(); }, 10'000));

    const QList<Board> pages = store.pages();
    ASSERT_GE(pages.size(), 2);
    for (int change = 0; change < 20; ++change) {
        const Board board = pages[(change + 1) % pages.size()];
        SCOPED_TRACE(QStringLiteral("change %1 to %2").arg(change + 1).arg(rawValue(board)).toStdString());
        store.updatePreferences([&](Preferences &p) { p.board = board; });
        // The first showing of a page loads it; once loaded it must paint
        // within 3 s.
        ASSERT_TRUE(test::waitUntil([&] {
            for (WidgetContainerView *c : view.containers()) {
                auto *web = qobject_cast<WebWidget *>(c->content());
                if (web && !web->coordinator().isReady())
                    return false;
            }
            return true;
        }, 30'000));
        QElapsedTimer shown;
        shown.start();
        for (WidgetContainerView *c : view.containers()) {
            if (!qobject_cast<WebWidget *>(c->content()))
                continue;
            const bool painted = test::waitUntil([&] { return showsContent(onScreen(*c)); }, 3'000);
            EXPECT_TRUE(painted) << c->widget().rawValue.toStdString() << " stayed blank";
        }
    }
}

} // namespace

TEST(WebViewRendering, SoftwareWhenTheEngineRunsWithoutGpu)
{
    const struct {
        const char *flags;
        QStringList arguments;
        bool software;
    } cases[] = {
        {"", {}, false},
        {"--disable-gpu", {}, true},
        {"--no-sandbox  --disable-gpu --foo", {}, true},
        {"--disable-gpu-compositing", {}, false},
        {"", {QStringLiteral("--disable-gpu")}, true},
        {"", {QStringLiteral("--preview")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(webEngineRendersInSoftware(c.flags, c.arguments), c.software);
    }
}

TEST(PageChangePaint, EveryWidgetShowsItsPageAfterEachPageChange)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        checkEveryPageChange();
        return;
    }
    // Real pixels need a real X server: run this test again on a private
    // Xvfb, with the software rendering of --disable-gpu.
    QProcess server;
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    server.start();
    if (!server.waitForStarted(5'000))
        GTEST_SKIP() << "Xvfb is not installed";
    QByteArray display;
    ASSERT_TRUE(test::waitUntil([&] {
        display += server.readAllStandardOutput();
        return display.contains('\n');
    }, 10'000));
    display = display.trimmed();

    test::TempDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));   // the child chooses as the application does
    QProcess check;
    check.setProcessEnvironment(environment);
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PageChangePaint.EveryWidgetShowsItsPageAfterEachPageChange")});
    ASSERT_TRUE(check.waitForStarted());
    const bool ended = test::waitUntil([&] { return check.state() == QProcess::NotRunning; }, 240'000);
    const QString output = QString::fromUtf8(check.readAll());
    if (!ended)
        check.kill();
    server.terminate();
    server.waitForFinished(5'000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
}

} // namespace tavlora
