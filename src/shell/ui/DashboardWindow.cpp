/*
 * The dashboard's main window: a dark palette and a fixed starting geometry, a close that is
 * handed to the owner's handler, and a fullScreenLeft signal raised only on the change out of full
 * screen.
 */
#include "shell/ui/DashboardWindow.h"

#include "model/ui/ThemeColors.h"

#include <QCloseEvent>

namespace tavlora {

DashboardWindow::DashboardWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tavlora"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VornTheme::qColor(VornTheme::background));
    palette.setColor(QPalette::WindowText, VornTheme::qColor(VornTheme::text));
    palette.setColor(QPalette::ButtonText, VornTheme::qColor(VornTheme::text));
    setPalette(palette);
    setAutoFillBackground(true);
    setGeometry(100, 100, initialWidth, initialHeight);
}

void DashboardWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();   // the window stays; its owner saves and quits
    if (m_closeHandler)
        m_closeHandler();
}

void DashboardWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // m_fullScreen follows both directions, so isFullScreenNow() stays current, but only leaving
    // is signalled: going from full screen to normal emits once, and a later minimize emits
    // nothing.
    const bool fullScreen = windowState().testFlag(Qt::WindowFullScreen);
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    if (!fullScreen)
        Q_EMIT fullScreenLeft();
}

} // namespace tavlora
