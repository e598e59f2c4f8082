#include "shell/ui/AppDelegate.h"
#include "shell/ui/EditActions.h"

#include "app/DashboardPlacement.h"
#include "app/VornStore.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "integrations/ServiceProcess.h"
#include "model/ui/ThemeColors.h"
#include "platform/Clock.h"
#include "platform/DisplayIdentity.h"
#include "platform/HeapTrimmer.h"
#include "platform/HostSettings.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "platform/linux/PulseChimePlayer.h"
#include "platform/linux/PulseMicrophoneInput.h"
#include "platform/linux/SysfsDisplayIdentifier.h"
#include "platform/linux/ui/DesktopWorkspace.h"
#include "platform/linux/ui/FileDialogFolderChooser.h"
#include "platform/linux/ui/MessageBoxAlerts.h"
#include "platform/linux/ui/ThemeIconImage.h"
#include "platform/Paths.h"
#include "settings/ui/SettingsView.h"
#include "settings/UpdateChecker.h"
#include "shell/ui/ApplicationIcon.h"
#include "shell/ui/DashboardWindow.h"
#include "shell/ui/MenuBuilder.h"
#include "shell/ui/SettingsWindow.h"
#include "shell/ui/WindowPlacementHost.h"
#include "touch/DirectTouchController.h"
#include "touch/DirectTouchStore.h"
#include "touch/GestureMachine.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/MouseFallbackFilter.h"
#include "touch/ui/QtTouchDesktop.h"
#include "touch/ui/TouchSurface.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>

namespace tavlora {

Q_LOGGING_CATEGORY(lcQuit, "tavlora.quit")

// The touch controller reads the direct-touch switch and the support folder
// from the store.
class AppDelegate::TouchStoreAdapter final : public DirectTouchStore {
public:
    explicit TouchStoreAdapter(VornStore &store) : m_store(store) {}
    bool directTouchEnabled() const override { return m_store.preferences().directTouch; }
    QString supportFolder() const override { return m_store.directory(); }

private:
    VornStore &m_store;
};

// What gestures change: the store's pages, settings and widgets; the touch
// log when there is a controller.
class AppDelegate::TouchGestureActions final : public GestureActions {
public:
    explicit TouchGestureActions(AppDelegate &app) : m_app(app) {}

    QList<Board> pages() const override { return m_app.m_store->pages(); }
    Board currentBoard() const override { return m_app.m_store->preferences().board; }
    void showBoard(Board board) override
    {
        m_app.m_store->updatePreferences([board](Preferences &p) { p.board = board; });
    }
    void openSettings() override { m_app.showSettings(); }
    void swapWidgets(const WidgetKind &dragged, const WidgetKind &target) override
    {
        m_app.m_store->swapWidgets(dragged, target);
    }
    std::optional<QString> widgetName(const WidgetKind &kind) const override
    {
        if (const auto package = m_app.m_store->widgets().package(kind))
            return package->manifest.name;
        return std::nullopt;
    }
    void log(const QString &message) override
    {
        if (m_app.m_touch)
            m_app.m_touch->log(message);
    }

private:
    AppDelegate &m_app;
};

// The mouse fallback runs while the switch is on and the controller is not.
class AppDelegate::TouchFallbackHost final : public MouseFallbackHost {
public:
    explicit TouchFallbackHost(AppDelegate &app) : m_app(app) {}

    bool directTouchRunning() const override { return m_app.m_touch && m_app.m_touch->isRunning(); }
    bool directTouchSwitchOn() const override { return m_app.m_store->preferences().directTouch; }
    void feed(TouchSample::Phase phase, QPointF screenPoint) override
    {
        if (m_app.m_gestures)
            m_app.m_gestures->receive(phase, screenPoint);
    }

private:
    AppDelegate &m_app;
};

AppDelegate::AppDelegate(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
}

AppDelegate::~AppDelegate()
{
    // Views first: they read the store and the touch controller.
    if (m_store) {
        m_store->setPagesChangedCallback({});
        m_store->setMoveToDisplayCallback({});
        m_store->setOrientationChangedCallback({});
        m_store->setTogglePreviewCallback({});
    }
    delete m_mouseFallback;
    delete m_statusItem;
    delete m_trayMenu;
    delete m_settingsWindow;
    m_placement.reset();
    delete m_window;
    m_defaultWidgetViews.reset();
    if (m_touch)
        m_touch->attachGestures(nullptr);
    delete m_gestures;
    delete m_desktop;
    delete m_surfaces;
    delete m_touch;
    delete m_store;
}

bool AppDelegate::previewRequested(const QStringList &arguments)
{
    return arguments.contains(previewArgument);
}

QMenuBar *AppDelegate::menuBar() const
{
    return m_window ? m_window->menuBar() : nullptr;
}

void AppDelegate::finishLaunching()
{
    makeSystemHosts();
    makeStore();
    makeTouchController();
    makeWidgetViews();
    makeDashboardWindow();
    makeDashboardView();
    setupMenu();
    setupStatusItem();
    // The theme's own icon, once read, replaces the built-in one.
    loadThemeApplicationIcon(IconThemeFolders::fromEnvironment(QIcon::themeName()), this, [this](const QIcon &icon) {
        if (icon.isNull())
            return;
        QApplication::setWindowIcon(icon);
        if (m_statusItem)
            m_statusItem->setIcon(icon);
    });
    if (m_options.updates)
        m_options.updates->start();
    // The settings window follows the store's flag (and its tab).
    connect(m_store, &VornStore::settingsOpenChanged, this, &AppDelegate::followSettingsOpen);
    followSettingsOpen();
    watchScreensAndSleep();
    m_placement->positionWindow();
    showDashboard();
}

void AppDelegate::makeSystemHosts()
{
    m_clock = std::make_unique<SystemClock>();
    m_scheduler = new QtScheduler(this);
    new HeapTrimmer(HeapTrimmer::defaultIntervalMs, {}, this);
    m_sound = std::make_unique<PulseChimePlayer>();
    m_launcher = std::make_unique<DesktopAppLauncher>(HostSettings::fromEnvironment().launchTargets);
    m_folderChooser = std::make_unique<FileDialogFolderChooser>();
    m_alerts = std::make_unique<MessageBoxAlerts>();
    if (!m_options.workspace) {
        m_defaultWorkspace = std::make_unique<DesktopWorkspace>();
        m_options.workspace = m_defaultWorkspace.get();
    }
}

// The store loads its files and starts the one-second tick.
void AppDelegate::makeStore()
{
    VornStore::Setup setup;
    setup.directory = m_options.supportFolder;
    setup.resources = m_options.resources;
    setup.clock = m_clock.get();
    setup.scheduler = m_scheduler;
    setup.startTimer = true;
    setup.saveInBackground = true;   // a disk sync must not hold up the dashboard
    setup.sound = m_sound.get();
    setup.launcher = m_launcher.get();
    // Read here, on the main thread; the icons themselves are drawn off it.
    const IconThemeFolders iconFolders = IconThemeFolders::fromEnvironment(QIcon::themeName());
    setup.launcherIcons = [iconFolders](const QString &icon) { return drawThemeIcon(icon, iconFolders); };
    setup.hosts.folderChooser = m_folderChooser.get();
    // Each meter start connects anew: a sound server restarted meanwhile is found.
    setup.hosts.microphones = [] { return std::make_unique<PulseMicrophoneInput>(); };
    setup.hosts.urlOpener = m_options.workspace;
    m_store = new VornStore(std::move(setup));
}

void AppDelegate::makeTouchController()
{
    m_touchStore = std::make_unique<TouchStoreAdapter>(*m_store);
    if (m_options.directTouch) {
        auto dependencies = DirectTouchController::systemDependencies(*m_touchStore, *m_clock, *m_scheduler);
        if (m_options.touchDependencies)
            m_options.touchDependencies(dependencies);
        m_touch = new DirectTouchController(std::move(dependencies));
    }
    setupGestures();
}

void AppDelegate::makeWidgetViews()
{
    if (!m_options.displays) {
        m_systemDisplays = std::make_unique<SysfsDisplayIdentifier>();
        m_options.displays = m_systemDisplays.get();
    }
    m_displays = std::make_unique<CachingDisplayIdentifier>(*m_options.displays);
    if (!m_options.widgetViews) {
        auto views = std::make_unique<WebWidgetViewFactory>(*m_store, m_displays.get());
        views->setFrameOverdueHandler(m_options.webViewsShowNothing);
        // Benchmarks beside another program show both the same recorded states.
        if (const QString recorded = qEnvironmentVariable("TAVLORA_REPLAY_STATES"); !recorded.isEmpty())
            views->replayStates(recorded);
        m_options.widgetViews = views.get();
        m_defaultWidgetViews = std::move(views);
    }
}

// The dashboard window and its placement, with the preview flag.
void AppDelegate::makeDashboardWindow()
{
    m_window = new DashboardWindow;
    if (!m_options.screens) {
        const DisplayIdentifier *displays = m_displays.get();
        m_options.screens = [displays] { return currentPlacementScreens(*displays); };
    }
    m_host = new WindowPlacementHost(*m_window, *m_store, m_touch, m_options.screens, this);
    m_placement = std::make_unique<DashboardPlacement>(*m_host, *m_scheduler);
    m_host->attach(*m_placement);
    m_placement->setPreview(previewRequested(m_options.arguments));

    QPointer<AppDelegate> self(this);
    m_store->setMoveToDisplayCallback([self] {
        if (self)
            self->m_placement->moveToDisplay();
    });
    m_store->setOrientationChangedCallback([self] {
        if (self)
            self->m_placement->orientationChanged();
    });
    m_store->setTogglePreviewCallback([self] {
        if (self)
            self->m_placement->togglePreview();
    });
}

// The dashboard view; closing the window saves and quits.
void AppDelegate::makeDashboardView()
{
    m_dashboard = new DashboardView(*m_store, *m_options.widgetViews, *m_scheduler, m_touch);
    m_window->setCentralWidget(m_dashboard);
    m_dashboardSurface = makeSurface(m_dashboard, true);
    m_window->setMinimumSize(960, 270);
    QPointer<AppDelegate> self(this);
    m_window->setCloseHandler([self] {
        if (self)
            self->quit();
    });
}

// Screen changes and wake-ups place the window again.
void AppDelegate::watchScreensAndSleep()
{
    auto watchScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &AppDelegate::displaysChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &AppDelegate::displaysChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
        watchScreen(screen);
        displaysChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &AppDelegate::displaysChanged, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &AppDelegate::displaysChanged);
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(sleepStateChanged(bool)));
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::terminate);
    // The session ends: it asks for everything to be saved first, and may
    // end us any way after that.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { (void)saveBeforeQuit(); },
            Qt::DirectConnection);
}

QList<ScreenInfo> AppDelegate::touchScreens() const
{
    const PlacementScreens placement = m_options.screens();
    const QList<QScreen *> qtScreens = QGuiApplication::screens();
    QList<ScreenInfo> screens;
    for (qsizetype i = 0; i < placement.screens.size(); ++i) {
        const PlacementScreen &screen = placement.screens[i];
        // The panel reports positions of its own landscape layout; the
        // screen may be turned (X11 reports no native orientation).
        double rotation = 0;
        if (i < qtScreens.size())
            rotation = qtScreens[i]->angleBetween(Qt::LandscapeOrientation, qtScreens[i]->orientation());
        screens.append({screen.frame, rotation, screen.touchDisplay});
    }
    return screens;
}

void AppDelegate::setupGestures()
{
    m_surfaces = new TouchSurfaceRegistry;
    m_desktop = new QtTouchDesktop([this] { return touchScreens(); });
    m_gestureActions = std::make_unique<TouchGestureActions>(*this);
    m_gestures = new GestureMachine(*m_clock, *m_scheduler, *m_surfaces, *m_desktop, *m_gestureActions);
    if (m_touch)
        m_touch->attachGestures(m_gestures);
    m_fallbackHost = std::make_unique<TouchFallbackHost>(*this);
    m_mouseFallback = new MouseFallbackFilter(*m_fallbackHost, *m_surfaces, *m_desktop);
}

TouchSurface *AppDelegate::makeSurface(QWidget *root, bool isDashboard)
{
    VornStore *store = m_store;
    return new TouchSurface(root, isDashboard, *m_surfaces, *m_gestures,
                            [store] { return VornTheme::qColor(store->preferences().accentHex()); });
}

void AppDelegate::setupMenu()
{
    const QList<Board> pages = m_store->pages();
    MenuBuilder builder;
    builder.trigger = [this](const MenuEntry &entry) { perform(entry); };
    builder.enabled = [this](const MenuEntry &entry) {
        return menuEntryEnabled(entry, int(m_store->pages().size()));
    };

    // Old actions leave the windows before the new ones arrive, so no
    // shortcut is ever claimed twice.
    for (const QPointer<QAction> &action : std::as_const(m_menuActions)) {
        if (!action)
            continue;
        m_window->removeAction(action);
        if (m_settingsWindow)
            m_settingsWindow->removeAction(action);
    }
    const QList<QAction *> actions = builder.fill(*m_window->menuBar(), mainMenu(pages));
    m_menuActions.clear();
    for (QAction *action : actions)
        m_menuActions.append(action);
    // Shortcuts work in both windows, also while the bar is hidden.
    m_window->addActions(actions);
    if (m_settingsWindow)
        m_settingsWindow->addActions(actions);

    QPointer<AppDelegate> self(this);
    m_store->setPagesChangedCallback([self] {
        if (self)
            self->setupMenu();
    });
}

void AppDelegate::setupStatusItem()
{
    MenuBuilder builder;
    builder.trigger = [this](const MenuEntry &entry) { perform(entry); };
    m_trayMenu = builder.menu(tavlora::trayMenu(), nullptr);
    // The window icon's pictures when it has them: each new icon decodes
    // every size again.
    const QIcon windowIcon = QGuiApplication::windowIcon();
    m_statusItem = new QSystemTrayIcon(windowIcon.isNull() ? applicationIcon() : windowIcon);
    m_statusItem->setToolTip(QStringLiteral("Tavlora"));
    m_statusItem->setContextMenu(m_trayMenu);
    m_statusItem->show();
}

void AppDelegate::perform(const MenuEntry &entry)
{
    switch (entry.action) {
    case MenuAction::none:
        return;
    case MenuAction::showPage:
        if (const auto board = pageForTag(entry.tag, m_store->pages()))
            m_store->updatePreferences([&](Preferences &p) { p.board = *board; });
        return;
    case MenuAction::addPage:
        m_store->addPage();   // the store rebuilds the menu through pagesChanged
        return;
    case MenuAction::showSettings:
        showSettings();
        return;
    case MenuAction::showWidgets:
        m_store->setSettingsTab(SettingsTab::layouts);
        showSettings();
        return;
    case MenuAction::showWidgetPackages:
        m_store->setSettingsTab(SettingsTab::packages);
        showSettings();
        return;
    case MenuAction::reloadWidgets:
        m_store->widgets().reload();
        return;
    case MenuAction::checkForUpdates:
        if (m_options.updates)
            m_options.updates->checkSoon();
        return;
    case MenuAction::toggleWindow:
        m_placement->togglePreview();
        return;
    case MenuAction::showDashboard:
        showDashboard();
        return;
    case MenuAction::quit:
        quit();
        return;
    case MenuAction::undo:
    case MenuAction::cut:
    case MenuAction::copy:
    case MenuAction::paste:
    case MenuAction::selectAll:
        // With nothing focused, the active window itself may take it.
        sendEditAction(entry.action,
                       QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow());
        return;
    }
}

void AppDelegate::showSettings()
{
    showDashboard();
    m_store->setSettingsOpen(true);
    presentSettingsWindow();   // also to the front when it was open already
}

void AppDelegate::showDashboard()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AppDelegate::presentSettingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow;
        GeneralSettings::Setup setup;
        setup.store = m_store;
        setup.touch = m_touch;
        setup.updates = m_options.updates;
        setup.workspace = m_options.workspace;
        setup.screens = [screens = m_options.screens] { return screens().screens; };
        setup.applicationPath = QCoreApplication::applicationFilePath();
        setup.udevRule = udevRuleFile();
        const WidgetLibrary::Setup library{m_store, m_options.workspace, m_folderChooser.get(), m_alerts.get()};
        auto *settings = new SettingsView(std::move(setup), library);
        connect(settings, &SettingsView::layoutCommitted, this, [this](Board board) {
            if (m_dashboard)
                m_dashboard->animateCommittedLayout(board);
        });
        m_settingsWindow->setContent(settings);
        m_settingsSurface = makeSurface(m_settingsWindow, false);
        m_settingsWindow->setCloseHandler([this] {
            m_store->setSettingsOpen(false);   // the observer hides it
            m_store->save();
        });
        for (const QPointer<QAction> &action : std::as_const(m_menuActions)) {
            if (action)
                m_settingsWindow->addAction(action);
        }
        // Centred on the dashboard's screen, else the primary one.
        QScreen *screen = m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            m_settingsWindow->placeOn(screen->availableGeometry());
        } else if (m_window) {
            QRect frame = QRect(QPoint(), m_settingsWindow->size());
            frame.moveCenter(m_window->frameGeometry().center());
            m_settingsWindow->move(frame.topLeft());
        }
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void AppDelegate::followSettingsOpen()
{
    if (m_store->settingsOpen())
        presentSettingsWindow();
    else if (m_settingsWindow)
        m_settingsWindow->hide();
}

void AppDelegate::displaysChanged()
{
    if (m_displays)
        m_displays->invalidate();
    if (m_placement)
        m_placement->positionWindow();
}

void AppDelegate::sleepStateChanged(bool sleeping)
{
    if (!sleeping)
        displaysChanged();   // woke up
}

void AppDelegate::quit()
{
    // exit, not quit: quit asks every window to close first, and gives up
    // when one refuses (the settings window only hides); exit also ends
    // every nested loop of an open dialog, alert or menu.
    m_savedForQuit = true;
    QCoreApplication::exit(saveBeforeQuit() ? 0 : 1);
}

// A change that could not be saved (a full disk) is named in the log, and
// the application ends with a failure, as when saving took too long.
bool AppDelegate::saveBeforeQuit()
{
    if (!m_store)
        return true;
    const QList<Error> lost = m_store->saveBeforeQuit();
    for (const Error &error : lost)
        qCCritical(lcQuit).noquote() << error.localizedDescription();
    m_changesLost = !lost.isEmpty();
    return lost.isEmpty();
}

void AppDelegate::terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_touch)
        m_touch->stop();   // restores a paused legacy touch driver
    // Ended otherwise than by quit(): what is lost is logged all the same.
    if (!m_savedForQuit)
        (void)saveBeforeQuit();
    // Child runs still in flight must neither outlive us nor hold up the exit.
    ServiceProcess::terminateAll();
}

} // namespace tavlora
