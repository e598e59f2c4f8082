#include "shell/ui/WindowPlacementHost.h"

#include "app/VornStore.h"
#include "dashboard/DashboardGeometry.h"
#include "platform/linux/ui/X11WindowManagerState.h"
#include "shell/ui/DashboardWindow.h"
#include "touch/DirectTouchController.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace tavlora {

WindowPlacementHost::WindowPlacementHost(DashboardWindow &window, VornStore &store, DirectTouchController *touch,
                                         std::function<PlacementScreens()> screens, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_store(store)
    , m_touch(touch)
    , m_screens(std::move(screens))
    , m_windowManager(std::make_unique<X11WindowManagerState>())
    , m_enterCheck(new QTimer(this))
{
    m_enterCheck->setInterval(100);
    connect(m_enterCheck, &QTimer::timeout, this, &WindowPlacementHost::judgeFullScreen);
}

WindowPlacementHost::~WindowPlacementHost() = default;

void WindowPlacementHost::attach(DashboardPlacement &placement)
{
    m_placement = &placement;
    // Judged from the window's own events: its state and every configure.
    m_window.installEventFilter(this);
    // Reported from the event loop, never from inside the request.
    connect(&m_window, &DashboardWindow::fullScreenLeft, this, [this, &placement] {
        m_reportedFullScreen = false;
        placement.didExitFullScreen();
    }, Qt::QueuedConnection);
}

bool WindowPlacementHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowStateChange || type == QEvent::Resize || type == QEvent::Move)
            judgeFullScreenSoon();
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacementHost::judgeFullScreenSoon()
{
    if (m_judgePending || !m_placement)
        return;
    m_judgePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_judgePending = false;
        judgeFullScreen();
    }, Qt::QueuedConnection);
}

void WindowPlacementHost::judgeFullScreen()
{
    if (!m_enteringOn)
        m_enterCheck->stop();
    if (!m_placement || !m_window.isFullScreenNow() || m_reportedFullScreen)
        return;
    if (m_enteringOn) {
        // A window manager that ignores the request leaves the window as it
        // was; Qt's own geometry may even show the request's, so the window
        // manager's state decides where it can be asked.
        if (!m_window.geometry().contains(*m_enteringOn)
            || m_windowManager->fullScreen(m_window.winId()) == std::optional<bool>(false))
            return;
    }
    // Requested and carried out, or full screen that nobody here asked for
    // (the user, or a late answer to a request already given up).
    m_enteringOn.reset();
    m_enterCheck->stop();
    m_reportedFullScreen = true;
    m_placement->didEnterFullScreen();
}

PlacementWorld WindowPlacementHost::world() const
{
    const PlacementScreens screens = m_screens();
    PlacementWorld world;
    world.screens = screens.screens;
    world.mainScreen = screens.mainScreen;
    world.chosenDisplayID = m_store.preferences().displayID;
    world.canvas = canvasSize(m_store.preferences().orientation == LayoutOrientation::vertical ? Qt::Vertical
                                                                                               : Qt::Horizontal);
    world.windowExists = true;
    world.windowFullScreen = m_window.isFullScreenNow();
    const int index = int(QGuiApplication::screens().indexOf(m_window.screen()));
    if (index >= 0 && index < world.screens.size())
        world.windowScreen = world.screens[index];

    // Title bar and borders, plus the menu bar inside the window.
    QMarginsF margins;
    if (m_window.isVisible()) {
        const QRect frame = m_window.frameGeometry();
        const QRect content = m_window.geometry();
        margins = QMarginsF(content.left() - frame.left(), content.top() - frame.top(),
                            frame.right() - content.right(), frame.bottom() - content.bottom());
    }
    if (QMenuBar *bar = m_window.menuWidget() ? qobject_cast<QMenuBar *>(m_window.menuWidget()) : nullptr;
        bar && !bar->isNativeMenuBar())
        margins.setTop(margins.top() + bar->sizeHint().height());
    world.frameMargins = margins;
    return world;
}

void WindowPlacementHost::setMinimumContentSize(const QSizeF &size)
{
    int menu = 0;
    if (auto *bar = qobject_cast<QMenuBar *>(m_window.menuWidget()); bar && !bar->isNativeMenuBar())
        menu = bar->sizeHint().height();
    // Rounded down: never above the size the placement asks for, however
    // that is rounded.
    m_window.setMinimumSize(qFloor(size.width()), qFloor(size.height()) + menu);
}

void WindowPlacementHost::moveToScreenOf(const QRectF &frame)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (QRectF(screen->geometry()).intersects(frame)) {
            if (m_window.windowHandle())
                m_window.windowHandle()->setScreen(screen);
            return;
        }
    }
}

void WindowPlacementHost::bringToFront()
{
    if (m_window.isMinimized())
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void WindowPlacementHost::showAsPreview(const QString &title, const QRectF &contentRect)
{
    m_enteringOn.reset();
    m_enterCheck->stop();
    m_window.setWindowTitle(title);
    if (auto *bar = m_window.menuWidget())
        bar->setVisible(true);
    m_window.winId();   // a native window, so it can be given a screen
    moveToScreenOf(contentRect);
    // The content rectangle holds the canvas; the menu bar sits above it.
    QRect rect = contentRect.toRect();
    if (auto *bar = qobject_cast<QMenuBar *>(m_window.menuWidget()); bar && !bar->isNativeMenuBar())
        rect.adjust(0, -bar->sizeHint().height(), 0, 0);
    m_window.setGeometry(rect);
    bringToFront();
}

void WindowPlacementHost::showOnTarget(const QString &title, const PlacementScreen &target)
{
    m_window.setWindowTitle(title);
    m_window.winId();
    moveToScreenOf(target.frame);
    m_window.setGeometry(target.frame.toRect());
    bringToFront();
}

void WindowPlacementHost::enterFullScreen(const PlacementScreen &target)
{
    if (auto *bar = m_window.menuWidget())
        bar->setVisible(false);   // the dashboard owns the whole display
    m_enteringOn = target.frame.toAlignedRect();
    m_reportedFullScreen = false;
    m_window.showFullScreen();
    judgeFullScreenSoon();
    m_enterCheck->start();   // until carried out, or the placement gives up
}

void WindowPlacementHost::exitFullScreen()
{
    m_enteringOn.reset();
    m_enterCheck->stop();
    m_window.showNormal();
}

void WindowPlacementHost::setDisplayName(const QString &name)
{
    m_store.setDisplayName(name);
}

void WindowPlacementHost::startTouch()
{
    if (m_touch)
        m_touch->start();
}

void WindowPlacementHost::stopTouch()
{
    if (m_touch)
        m_touch->stop();
}

void WindowPlacementHost::notify(const QString &text)
{
    m_store.notify(text);
}

} // namespace tavlora
