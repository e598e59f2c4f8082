/*
 * Implements the placement host on the dashboard window. world() reports the screens, the chosen
 * display, the canvas size, the window's current screen and its frame margins, and the show
 * methods move, size and raise the window. Geometry is set in content coordinates, so a non-native
 * menu bar inside the window is added to the margins, the minimum size and the preview rectangle
 * alike. Full-screen changes reach the placement only through the queued connections made by
 * attach(). Touch and notification calls are passed on to the controller and the store.
 */
#include "app/ui/WindowPlacementHost.h"

#include "app/VornStore.h"
#include "app/ui/DashboardWindow.h"
#include "touch/DirectTouchController.h"
#include "widgets/DashboardGeometry.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

namespace tavlora {

WindowPlacementHost::WindowPlacementHost(DashboardWindow &window, VornStore &store, DirectTouchController *touch,
                                         std::function<PlacementScreens()> screens, QObject *parent)
    : QObject(parent), m_window(window), m_store(store), m_touch(touch), m_screens(std::move(screens))
{
}

void WindowPlacementHost::attach(DashboardPlacement &placement)
{
    // Reported from the event loop, never from inside the request.
    connect(&m_window, &DashboardWindow::fullScreenEntered, this,
            [&placement] { placement.didEnterFullScreen(); }, Qt::QueuedConnection);
    connect(&m_window, &DashboardWindow::fullScreenLeft, this,
            [&placement] { placement.didExitFullScreen(); }, Qt::QueuedConnection);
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
    // world.screens is indexed by the window screen's position in QGuiApplication::screens(), so
    // both lists must be in the same order. An index outside world.screens leaves windowScreen
    // unset.
    const int index = int(QGuiApplication::screens().indexOf(m_window.screen()));
    if (index >= 0 && index < world.screens.size())
        world.windowScreen = world.screens[index];

    // Title bar and borders, plus the menu bar inside the window.
    QMarginsF margins;
    // Margins are measured only while the window is visible, and a hidden window contributes zero.
    // For example, a frame top of 0 with a content top of 28 gives a top margin of 28.
    if (m_window.isVisible()) {
        const QRect frame = m_window.frameGeometry();
        const QRect content = m_window.geometry();
        margins = QMarginsF(content.left() - frame.left(), content.top() - frame.top(),
                            frame.right() - content.right(), frame.bottom() - content.bottom());
    }
    // A native menu bar sits outside the window, so only a non-native one adds its height to the
    // top margin.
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
    // Sizes are rounded up so the canvas never gets less than asked. For example, 960.2 x 270 with
    // a 24-pixel menu bar gives 961 x 294.
    m_window.setMinimumSize(qCeil(size.width()), qCeil(size.height()) + menu);
}

void WindowPlacementHost::moveToScreenOf(const QRectF &frame)
{
    // The first screen whose geometry touches the frame wins, and with none the window stays put.
    // Without a native handle nothing moves, which is why the show methods call winId() first.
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
    // Only the minimised bit is cleared, so other states such as maximised are kept.
    if (m_window.isMinimized())
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void WindowPlacementHost::showAsPreview(const QString &title, const QRectF &contentRect)
{
    m_window.setWindowTitle(title);
    if (auto *bar = m_window.menuWidget())
        bar->setVisible(true);
    m_window.winId();   // a native window, so it can be given a screen
    moveToScreenOf(contentRect);
    // The content rectangle holds the canvas; the menu bar sits above it.
    QRect rect = contentRect.toRect();
    // For example, content at y 100 with a 24-pixel menu bar gives a window rectangle starting at
    // y 76 and 24 pixels taller.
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
    // The target frame becomes the window's content geometry as it is, with no menu-bar
    // adjustment.
    m_window.setGeometry(target.frame.toRect());
    bringToFront();
}

void WindowPlacementHost::enterFullScreen(const PlacementScreen &)
{
    if (auto *bar = m_window.menuWidget())
        bar->setVisible(false);   // the dashboard owns the whole display
    // The window goes full screen on the screen it is already on, so showOnTarget or
    // moveToScreenOf must have put it there first.
    m_window.showFullScreen();
}

void WindowPlacementHost::exitFullScreen()
{
    // The menu bar hidden on entering full screen stays hidden here. showAsPreview makes it
    // visible again.
    m_window.showNormal();
}

void WindowPlacementHost::setDisplayName(const QString &name)
{
    m_store.setDisplayName(name);
}

void WindowPlacementHost::startTouch()
{
    // m_touch is a QPointer, so once the controller is destroyed these calls do nothing.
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
