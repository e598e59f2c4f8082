#include "app/DashboardPlacement.h"
#include "app/VornStore.h"
#include "dashboard/DashboardGeometry.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "integrations/ServiceProcess.h"
#include "platform/DisplayIdentity.h"
#include "settings/ui/LayoutEditorView.h"
#include "settings/ui/SettingsView.h"
#include "settings/UpdateChecker.h"
#include "settings/UpdateFakes.h"
#include "shell/TerminationSignals.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/DashboardWindow.h"
#include "shell/ui/PlacementScreens.h"
#include "shell/ui/SettingsWindow.h"
#include "support/ManualTime.h"
#include "support/PackageFixture.h"
#include "support/ProcessEnded.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace tavlora {
namespace {

// No display on this machine is a XENEON EDGE.
class NoDisplays final : public DisplayIdentifier {
public:
    QList<ConnectedDisplay> connectedDisplays() const override { return {}; }
};

const NoDisplays &NoDisplaysAtAll()
{
    static const NoDisplays none;
    return none;
}

// The application's screens, the first one being a XENEON EDGE.
PlacementScreens edgeFirst()
{
    PlacementScreens screens = currentPlacementScreens(NoDisplaysAtAll());
    screens.screens[0].displayID = 77;
    screens.screens[0].touchDisplay = true;
    screens.screens[0].localizedName = QStringLiteral("XENEON EDGE");
    return screens;
}

bool waitFor(const std::function<bool()> &condition, int ms = test::conditionLimitMs)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

QAction *findAction(QMenuBar *bar, const QString &menuTitle, const QString &text)
{
    for (QAction *top : bar->actions()) {
        if (!top->menu() || top->menu()->title() != menuTitle)
            continue;
        for (QAction *action : top->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

QStringList menuTitles(QMenuBar *bar, const QString &menuTitle)
{
    QStringList titles;
    for (QAction *top : bar->actions()) {
        if (top->menu() && top->menu()->title() == menuTitle) {
            for (QAction *action : top->menu()->actions())
                titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
    }
    return titles;
}

QStringList shownWidgets(const AppDelegate &app)
{
    QStringList raw;
    for (const WidgetContainerView *container : app.dashboardView()->containers())
        raw << container->widget().rawValue;
    return raw;
}

class ApplicationRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        // Three of the Overview page's five packages are installed.
        for (const QString &id : {QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory")})
            test::writePackage(m_resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"),
                               test::validManifest(id, id.toUpper()));
    }

    void TearDown() override { qputenv("XDG_DATA_HOME", m_previousDataHome); }

    std::unique_ptr<AppDelegate> launch(const QStringList &arguments,
                                        std::function<PlacementScreens()> screens = {},
                                        const QString &resources = {})
    {
        AppDelegate::Options options;
        options.arguments = arguments;
        options.resources = resources.isEmpty() ? m_resources.path() : resources;
        options.displays = &m_displays;
        options.screens = std::move(screens);
        options.directTouch = false;
        options.updates = &m_updates;
        options.workspace = &m_world.workspace;
        auto app = std::make_unique<AppDelegate>(options);
        app->finishLaunching();
        QCoreApplication::processEvents();
        return app;
    }

    QString supportFile(const QString &name) const { return m_data.file(QStringLiteral("Vorn/") + name); }

    test::TempDir m_data;
    test::TempDir m_resources;
    NoDisplays m_displays;
    // The update checker runs on its own manual clock and a fake feed.
    test::ManualTime m_updateTime;
    UpdateDefaults m_updateDefaults{m_data.file(QStringLiteral("Tavlora.conf"))};
    test::FakeUpdateWorld m_world;
    test::FakeReleaseFeed &m_feed = m_world.network;
    test::FakeAlerts &m_alerts = m_world.alerts;
    UpdateChecker m_updates{m_world.setup(m_updateTime, m_updateTime, m_updateDefaults)};
    QByteArray m_previousDataHome;
};

TEST_F(ApplicationRunTest, PreviewShowsOverviewSwitchesPagesAndKeepsChangesAcrossRestart)
{
    auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
    DashboardWindow *window = app->dashboardWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavlora — Preview"));
    EXPECT_EQ(app->store()->displayName(), QStringLiteral("Window preview"));
    EXPECT_TRUE(app->placement()->preview());

    // The seeded Overview page: five sections, two of them placeholders.
    EXPECT_EQ(shownWidgets(*app),
              (QStringList{"cpu@example-v2-1-0", "gpu@example-v2-1-1", "memory@example-v2-1-2",
                           "disk@example-v2-1-3", "network@example-v2-1-4"}));
    QList<bool> placeholders;
    for (const WidgetContainerView *container : app->dashboardView()->containers())
        placeholders << container->showsPlaceholder();
    EXPECT_EQ(placeholders, (QList<bool>{false, false, false, true, true}));
    EXPECT_TRUE(app->dashboardView()->pageIndicatorShown());

    // Let the dots fade in before the picture is taken.
    QDeadlineTimer fadeIn(300);
    while (!fadeIn.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    window->grab().save(QDir::current().filePath(QStringLiteral("tavlora-preview.png")));

    // The View menu lists the three seeded pages, then the page items.
    QMenuBar *bar = app->menuBar();
    EXPECT_EQ(menuTitles(bar, QStringLiteral("View")),
              (QStringList{"Page 1", "Page 2", "Page 3", "Add Page", "Settings…", "Edit Layouts…",
                           "Manage Widgets…", "Reload Widgets", "-", "Toggle Window Preview"}));
    QAction *page2 = findAction(bar, QStringLiteral("View"), QStringLiteral("Page 2"));
    ASSERT_NE(page2, nullptr);
    EXPECT_EQ(page2->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    page2->trigger();
    EXPECT_EQ(app->store()->preferences().board, Board::focus);
    EXPECT_EQ(shownWidgets(*app).size(), 8);
    EXPECT_EQ(shownWidgets(*app).first(), QStringLiteral("today@example-v2-2-0"));

    // "Add Page" adds page 4, shows it and rebuilds the menu.
    findAction(bar, QStringLiteral("View"), QStringLiteral("Add Page"))->trigger();
    EXPECT_EQ(app->store()->preferences().board, Board::page4);
    QAction *page4 = findAction(bar, QStringLiteral("View"), QStringLiteral("Page 4"));
    ASSERT_NE(page4, nullptr);
    EXPECT_EQ(page4->shortcut(), QKeySequence(QStringLiteral("Ctrl+4")));

    findAction(bar, QStringLiteral("View"), QStringLiteral("Page 2"))->trigger();

    // "Edit Layouts…" opens the settings window on its Layouts tab.
    findAction(bar, QStringLiteral("View"), QStringLiteral("Edit Layouts…"))->trigger();
    SettingsWindow *settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Tavlora Settings"));
    // The usual size, made to fit the screen (with room for a title bar).
    const QSize room = settings->screen()->availableGeometry().size().shrunkBy(
        QMargins(0, SettingsWindow::assumedTitleBarHeight, 0, 0));
    EXPECT_EQ(settings->size(), QSize(1080, 700).boundedTo(room));
    auto *view = qobject_cast<SettingsView *>(settings->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownTab(), SettingsTab::layouts);
    EXPECT_EQ(app->store()->settingsTab(), SettingsTab::layouts);
    settings->grab().save(QDir::current().filePath(QStringLiteral("tavlora-settings.png")));
    // "Manage Widgets…" switches the open window to its Widgets tab.
    findAction(bar, QStringLiteral("View"), QStringLiteral("Manage Widgets…"))->trigger();
    EXPECT_EQ(view->shownTab(), SettingsTab::packages);
    // Closing it hides it, clears the flag and saves; the application runs on.
    QFile::remove(supportFile(QStringLiteral("preferences.json")));
    settings->close();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(app->store()->settingsOpen());
    EXPECT_TRUE(QFile::exists(supportFile(QStringLiteral("preferences.json"))));

    // Quit saves before the loop ends.
    QFile::remove(supportFile(QStringLiteral("preferences.json")));
    findAction(bar, QStringLiteral("Tavlora"), QStringLiteral("Quit Tavlora"))->trigger();
    QFile saved(supportFile(QStringLiteral("preferences.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(saved.readAll()).object().value(QStringLiteral("board")).toString(),
              QStringLiteral("Focus"));
    app.reset();

    // Starting again keeps every change: four pages, on Focus.
    auto again = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
    EXPECT_EQ(again->store()->preferences().board, Board::focus);
    EXPECT_EQ(again->store()->pages().size(), 4);
    EXPECT_NE(findAction(again->menuBar(), QStringLiteral("View"), QStringLiteral("Page 4")), nullptr);
}

TEST_F(ApplicationRunTest, CtrlZInTheLayoutsTabUndoesTheLastLayoutChange)
{
    auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
    app->store()->setSettingsTab(SettingsTab::layouts);
    app->store()->setSettingsOpen(true);
    app->presentSettingsWindow();
    SettingsWindow *settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    auto *view = qobject_cast<SettingsView *>(settings->content());
    ASSERT_NE(view, nullptr);
    auto *editor = qobject_cast<LayoutEditorView *>(view->content());
    ASSERT_NE(editor, nullptr);
    settings->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == settings; }));

    const Board board = app->store()->preferences().board;
    editor->model().applyPreset(PageLayout::Preset::six);
    const PageLayout six = app->store()->layout(board);

    // Wherever the focus is in the window (a control of the editor, the
    // sidebar, nowhere), Ctrl+Z undoes the last edit, once.
    const QList<QWidget *> focuses{editor->resetButton(), view->sidebar(), nullptr};
    for (int i = 0; i < focuses.size(); ++i) {
        QWidget *focus = focuses[i];
        SCOPED_TRACE(focus ? focus->metaObject()->className() : "nothing");
        const PageLayout before = app->store()->layout(board);
        editor->model().select(before.sections[i].id);
        editor->model().removeWidget();
        ASSERT_NE(app->store()->layout(board), before);
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        QTest::keyClick(settings, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(app->store()->layout(board), before);
        EXPECT_EQ(editor->model().history().size(), 1);
    }
    EXPECT_EQ(app->store()->layout(board), six);
}

TEST_F(ApplicationRunTest, IncludedWidgetsRunOnTheOverviewPage)
{
    auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")}, {},
                      QStringLiteral(TAVLORA_RESOURCES_DIR));
    // The first page's views are made one by one once the window shows.
    const auto containers = [&] { return app->dashboardView()->containers(); };
    ASSERT_TRUE(waitFor([&] {
        for (WidgetContainerView *container : containers()) {
            if (container->contentDeferred())
                return false;
        }
        return true;
    }, 60000));
    QList<WebWidget *> widgets;
    for (WidgetContainerView *container : containers()) {
        auto *web = qobject_cast<WebWidget *>(container->content());
        ASSERT_NE(web, nullptr) << container->widget().rawValue.toStdString();
        EXPECT_EQ(web->instanceKey(), container->widget().rawValue);
        EXPECT_DOUBLE_EQ(web->page()->zoomFactor(), app->dashboardView()->scale());
        widgets << web;
    }
    ASSERT_EQ(widgets.size(), 5);
    ASSERT_TRUE(waitFor([&] {
        for (WebWidget *web : widgets) {
            if (!web->coordinator().isReady() && !web->failure())
                return false;
        }
        return true;
    }, 60000));
    for (WebWidget *web : widgets)
        EXPECT_FALSE(web->failure()) << web->instanceKey().toStdString();
    QDeadlineTimer settle(1500);   // first state pushes and paints
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    app->dashboardWindow()->grab().save(QDir::current().filePath(QStringLiteral("tavlora-overview.png")));
}

TEST_F(ApplicationRunTest, ToggleWindowPreviewAndArgumentsThatOnlyBeginWithPreview)
{
    EXPECT_TRUE(AppDelegate::previewRequested({"tavlora", "--preview"}));
    EXPECT_FALSE(AppDelegate::previewRequested({"tavlora", "--previewx"}));
    EXPECT_FALSE(AppDelegate::previewRequested({"tavlora"}));

    // Without any XENEON EDGE the dashboard is a preview either way.
    auto app = launch({QStringLiteral("tavlora")});
    EXPECT_FALSE(app->placement()->preview());
    EXPECT_EQ(app->dashboardWindow()->windowTitle(), QStringLiteral("Tavlora — Preview"));
    findAction(app->menuBar(), QStringLiteral("View"), QStringLiteral("Toggle Window Preview"))->trigger();
    EXPECT_TRUE(app->placement()->preview());
    EXPECT_TRUE(app->dashboardWindow()->isVisible());   // toggling never closes the window

    // Update checks: started once at launch; the menu's check runs later,
    // the menu returns at once.
    EXPECT_EQ(m_updateTime.pendingCount(), 2);   // the first look and the hourly timer
    findAction(app->menuBar(), QStringLiteral("Tavlora"), QStringLiteral("Check for Updates…"))->trigger();
    EXPECT_TRUE(m_feed.requests.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_feed.requests.size(), 1);
    FeedResponse unreachable;
    unreachable.transportError = true;
    m_feed.answer(unreachable);
    EXPECT_EQ(m_alerts.titles(), QStringList{"Couldn’t check for updates"});
}

// On a 1512 × 944 screen the vertical preview is narrower than half the
// canvas: the window takes the size and the centre the placement computes,
// its minimum size widens it by no pixel.
TEST_F(ApplicationRunTest, VerticalPreviewHasThePlacementsSizeAndCentre)
{
    const QRectF visible(0, 38, 1512, 944);
    auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")}, [visible] {
        const PlacementScreen laptop{0, false, QStringLiteral("Built-in Display"), QRectF(0, 0, 1512, 982), visible};
        return PlacementScreens{{laptop}, 0};
    });
    app->store()->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    DashboardWindow *window = app->dashboardWindow();
    const QSizeF canvas = canvasSize(Qt::Vertical);
    const double scale = previewScale(visible, canvas);
    ASSERT_NEAR(canvas.width() * scale, 231, 0.5);
    // Within the pixel that rounding the placement's rectangle may add.
    const QSizeF expected(canvas.width() * scale, canvas.height() * scale + app->menuBar()->sizeHint().height());
    EXPECT_TRUE(waitFor([&] {
        return std::abs(window->width() - expected.width()) <= 1 && std::abs(window->height() - expected.height()) <= 1;
    }, 10'000)) << window->width() << "×" << window->height() << " instead of " << expected.width() << "×" << expected.height();
    const QPointF centre = QRectF(window->frameGeometry()).center();
    EXPECT_NEAR(centre.x(), visible.center().x(), 1.0);
    EXPECT_NEAR(centre.y(), visible.center().y(), 1.0);
}

TEST_F(ApplicationRunTest, FullScreenOnTheTouchDisplayAndBackToPreview)
{
    auto app = launch({QStringLiteral("tavlora")}, &edgeFirst);
    DashboardWindow *window = app->dashboardWindow();
    ASSERT_TRUE(waitFor([&] { return !app->placement()->fullScreenTransition(); }));
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->screen(), QGuiApplication::primaryScreen());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavlora"));
    EXPECT_EQ(app->store()->displayName(), QStringLiteral("XENEON EDGE"));
    EXPECT_FALSE(app->menuBar()->isVisible());   // the dashboard owns the display

    // A display change while full screen on the target changes nothing.
    app->placement()->positionWindow();
    EXPECT_FALSE(app->placement()->fullScreenTransition());
    EXPECT_TRUE(window->isFullScreen());

    // Toggling the preview leaves full screen, then shows the preview.
    findAction(app->menuBar(), QStringLiteral("View"), QStringLiteral("Toggle Window Preview"))->trigger();
    ASSERT_TRUE(waitFor([&] { return !app->placement()->fullScreenTransition() && !window->isFullScreen(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavlora — Preview"));
    EXPECT_EQ(app->store()->displayName(), QStringLiteral("Window preview"));
    EXPECT_TRUE(app->menuBar()->isVisible());

    // Leaving full screen by other means sets the preview flag.
    findAction(app->menuBar(), QStringLiteral("View"), QStringLiteral("Toggle Window Preview"))->trigger();
    ASSERT_TRUE(waitFor([&] { return window->isFullScreen() && !app->placement()->fullScreenTransition(); }));
    window->showNormal();
    ASSERT_TRUE(waitFor([&] { return app->placement()->preview(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavlora — Preview"));
}

TEST_F(ApplicationRunTest, ClosingTheDashboardWindowSavesAndQuits)
{
    auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
    app->store()->updatePreferences([](Preferences &p) { p.showSeconds = true; });
    bool quitRequested = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] { app->dashboardWindow()->close(); });
    QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(1); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &guard, [&] { quitRequested = true; });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quitRequested);
    EXPECT_TRUE(app->dashboardWindow()->isVisible());   // never closed, only quit
    QFile saved(supportFile(QStringLiteral("preferences.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(saved.readAll()).object().value(QStringLiteral("showSeconds")).toBool());
}


// The event loop ends otherwise than by Quit and without any window being
// asked to close (the loop told to exit from elsewhere): what could not be
// saved then makes the run count as failed (the program ends with status
// 1), and what could be saved does not.
TEST_F(ApplicationRunTest, AnEndOtherThanQuitTellsWhetherChangesWereLost)
{
    for (const bool savingFails : {false, true}) {
        SCOPED_TRACE(savingFails ? "saving fails" : "saving works");
        auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
        ASSERT_TRUE(waitFor([&] { return QFile::exists(supportFile(QStringLiteral("preferences.json"))); }));
        if (savingFails) {
            // A folder in the file's place: no write can replace it.
            ASSERT_TRUE(QFile::remove(supportFile(QStringLiteral("preferences.json"))));
            ASSERT_TRUE(QDir().mkdir(supportFile(QStringLiteral("preferences.json"))));
        }
        app->store()->updatePreferences([](Preferences &p) { p.showSeconds = !p.showSeconds; });
        QObject guard;
        QTimer::singleShot(0, &guard, [] { QCoreApplication::exit(0); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(app->changesLost(), savingFails);
        app.reset();
        QDir(supportFile(QStringLiteral("preferences.json"))).removeRecursively();
    }
}

// In a process of its own: Quit while a 20 s child run is in flight.
TEST_F(ApplicationRunTest, QuitEndsChildRunsInFlightAndDoesNotWaitForThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process: the file's name
    // reaches it through the inherited environment.
    constexpr char pidFileVariable[] = "TAVLORA_TEST_QUIT_CHILD_PID_FILE";
    if (!qEnvironmentVariableIsSet(pidFileVariable))
        qputenv(pidFileVariable, m_data.file(QStringLiteral("child.pid")).toUtf8());
    const QString pidFile = qEnvironmentVariable(pidFileVariable);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EXIT(
        {
            auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
            auto run = ServiceProcess::run(QStringLiteral("/bin/sh"), test::sleeperArguments(pidFile, 3600), 7200);
            test::waitForFile(pidFile);
            QTimer::singleShot(200, app.get(), [&app] { app->quit(); });
            QCoreApplication::exec();
            // Quitting has ended the runs by now. Static destructors would
            // race the web engine's threads, which still run because the
            // QApplication outlives this body here.
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Generous (the new process launches the whole application first, on
    // a machine that may be loaded): the point is that nothing waits for
    // the hour-long child.
    EXPECT_LT(elapsed.elapsed(), 120'000);

    qunsetenv(pidFileVariable);
    EXPECT_TRUE(test::sleeperEnded(pidFile));
}

// A signal ends the application from inside nested loops: the settings
// window open, a modal dialog run with exec() and a message box over it.
// Everything unsaved is written first.
TEST_F(ApplicationRunTest, OneSignalEndsItFromInsideModalDialogsAndSaves)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString preferences = supportFile(QStringLiteral("preferences.json"));
    EXPECT_EXIT(
        {
            auto app = launch({QStringLiteral("tavlora"), QStringLiteral("--preview")});
            TerminationSignals termination;
            QObject::connect(&termination, &TerminationSignals::terminationRequested, app.get(),
                             [&app] { app->quit(); });
            app->store()->setSettingsOpen(true);
            app->store()->updatePreferences([](Preferences &p) { p.note = QStringLiteral("unsaved"); });
            QFile::remove(preferences);
            QTimer::singleShot(0, app.get(), [] {
                QDialog dialog;
                QTimer::singleShot(0, &dialog, [] {
                    QMessageBox box(QMessageBox::Information, QStringLiteral("Alert"), QStringLiteral("Text"));
                    QTimer::singleShot(100, [] { std::raise(SIGTERM); });
                    box.exec();
                });
                dialog.exec();
            });
            QCoreApplication::exec();
            QFile saved(preferences);
            if (!saved.open(QIODevice::ReadOnly))
                std::_Exit(3);
            if (QJsonDocument::fromJson(saved.readAll()).object().value(QStringLiteral("note")) != "unsaved")
                std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tavlora
