#pragma once

#include "shell/MainMenu.h"
#include "shell/ui/PlacementScreens.h"
#include "touch/DirectTouchController.h"
#include "touch/ui/TouchSurface.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;

namespace tavlora {

class AppLauncher;
class CachingDisplayIdentifier;
class DashboardPlacement;
class DashboardView;
class DashboardWindow;
class AlertPresenter;
class FolderChooser;
class GestureMachine;
class MouseFallbackFilter;
class QtTouchDesktop;
class TouchSurfaceRegistry;
class DisplayIdentifier;
class QtScheduler;
class SettingsWindow;
class SoundPlayer;
class SystemClock;
class UpdateChecker;
class Workspace;
class VornStore;
class WidgetViewFactory;
class WindowPlacementHost;

// Owns and connects everything the application is made of: the store, the
// touch controller, the dashboard window with its placement, the settings
// window, the main menu and the tray item; and saves on every way out.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Options {
        QStringList arguments;            // the process's arguments
        QString supportFolder;            // empty: the per-user default
        QString resources;                // empty: resourceFolder()
        WidgetViewFactory *widgetViews = nullptr;            // not owned; none: web widgets
        const DisplayIdentifier *displays = nullptr;         // not owned; none reads sysfs
        // The screens as the placement sees them; none: the application's
        // screens identified through `displays`.
        std::function<PlacementScreens()> screens;
        bool directTouch = true;          // false: no touch controller (tests)
        // Changes the touch controller's system parts (tests: a fake HID
        // backend and command runner). None: the system's.
        std::function<void(DirectTouchController::Dependencies &)> touchDependencies;
        // The update checker (not owned): its automatic checks start at
        // launch; the menu and the settings window run manual checks. None:
        // no update checks.
        UpdateChecker *updates = nullptr;
        // Opens URLs and reveals files (not owned); none: the desktop's.
        Workspace *workspace = nullptr;
        // Called when a web widget on screen showed no picture in time
        // (with the default web widgets only). None: nothing happens.
        std::function<void()> webViewsShowNothing;
    };

    static inline const QString previewArgument = QStringLiteral("--preview");

    explicit AppDelegate(Options options, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence: store, touch, flags, callbacks, windows, menus,
    // settings observer, screen watching, placement.
    void finishLaunching();

    // Whether the arguments ask for the window preview: one is exactly "--preview".
    static bool previewRequested(const QStringList &arguments);

    VornStore *store() const { return m_store; }
    DirectTouchController *touch() const { return m_touch; }
    DashboardWindow *dashboardWindow() const { return m_window; }
    DashboardView *dashboardView() const { return m_dashboard; }
    SettingsWindow *settingsWindow() const { return m_settingsWindow; }
    DashboardPlacement *placement() const { return m_placement.get(); }
    GestureMachine *gestures() const { return m_gestures; }
    TouchSurfaceRegistry *touchSurfaces() const { return m_surfaces; }
    TouchSurface *dashboardSurface() const { return m_dashboardSurface; }
    TouchSurface *settingsSurface() const { return m_settingsSurface; }
    QMenuBar *menuBar() const;
    QMenu *trayMenu() const { return m_trayMenu; }

    // The actions of the menus and the tray item.
    void perform(const MenuEntry &entry);
    void showDashboard();              // also what a second launch asks for
    void presentSettingsWindow();
    void quit();                       // save, then end the event loop
    // The application ends, however it ends (its event loop left, the
    // session ending, Qt ending the process itself when the display
    // connection breaks): saves what quit() did not and logs what could not
    // be saved. Once.
    void terminate();
    // Whether changes were lost: the last save before the end (or at the
    // session's request) could not write them. The process must then end
    // with a failure, however it was ended.
    bool changesLost() const { return m_changesLost; }

private Q_SLOTS:
    void sleepStateChanged(bool sleeping);

private:
    // The stages of finishLaunching, in order.
    void makeSystemHosts();
    void makeStore();
    void makeTouchController();
    void makeWidgetViews();
    void makeDashboardWindow();
    void makeDashboardView();
    void watchScreensAndSleep();

    void showSettings();
    void setupMenu();
    void setupStatusItem();
    void followSettingsOpen();
    void displaysChanged();
    bool saveBeforeQuit();             // whether everything was saved
    void setupGestures();
    QList<ScreenInfo> touchScreens() const;
    TouchSurface *makeSurface(QWidget *root, bool isDashboard);

    Options m_options;
    std::unique_ptr<SystemClock> m_clock;
    QtScheduler *m_scheduler = nullptr;
    std::unique_ptr<SoundPlayer> m_sound;
    std::unique_ptr<AppLauncher> m_launcher;
    std::unique_ptr<FolderChooser> m_folderChooser;
    std::unique_ptr<AlertPresenter> m_alerts;
    std::unique_ptr<DisplayIdentifier> m_systemDisplays;
    std::unique_ptr<CachingDisplayIdentifier> m_displays;
    std::unique_ptr<WidgetViewFactory> m_defaultWidgetViews;
    std::unique_ptr<Workspace> m_defaultWorkspace;
    class TouchStoreAdapter;
    std::unique_ptr<TouchStoreAdapter> m_touchStore;
    class TouchGestureActions;
    std::unique_ptr<TouchGestureActions> m_gestureActions;
    class TouchFallbackHost;
    std::unique_ptr<TouchFallbackHost> m_fallbackHost;

    VornStore *m_store = nullptr;
    DirectTouchController *m_touch = nullptr;
    DashboardWindow *m_window = nullptr;
    DashboardView *m_dashboard = nullptr;
    TouchSurfaceRegistry *m_surfaces = nullptr;
    QtTouchDesktop *m_desktop = nullptr;
    GestureMachine *m_gestures = nullptr;
    MouseFallbackFilter *m_mouseFallback = nullptr;
    QPointer<TouchSurface> m_dashboardSurface;
    QPointer<TouchSurface> m_settingsSurface;
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_trayMenu = nullptr;
    SettingsWindow *m_settingsWindow = nullptr;
    WindowPlacementHost *m_host = nullptr;
    std::unique_ptr<DashboardPlacement> m_placement;
    QList<QPointer<QAction>> m_menuActions;
    bool m_terminated = false;
    bool m_savedForQuit = false;       // quit() has saved and set the exit status
    bool m_changesLost = false;
};

} // namespace tavlora
