#pragma once

#include "app/DashboardPlacement.h"
#include "platform/WindowManagerState.h"
#include "shell/ui/PlacementScreens.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tavlora {

class DashboardWindow;
class DirectTouchController;
class VornStore;

// Carries out the placement on the real dashboard window and the
// application's screens: a normal titled window for the preview, and
// showFullScreen on the target screen. Qt marks the window full screen as
// soon as it is asked, whatever the window manager then does, so a requested
// enter is reported only once the window's real geometry covers the target
// screen and the window manager (where it can be asked) says full screen;
// leaving is reported from the window's state change.
class WindowPlacementHost final : public QObject, public PlacementHost {
    Q_OBJECT

public:
    // `screens` lists the application's screens with their display numbers.
    WindowPlacementHost(DashboardWindow &window, VornStore &store, DirectTouchController *touch,
                        std::function<PlacementScreens()> screens, QObject *parent = nullptr);
    ~WindowPlacementHost() override;

    // Connects the window's full-screen reports to `placement`.
    void attach(DashboardPlacement &placement);

    PlacementWorld world() const override;
    void setMinimumContentSize(const QSizeF &size) override;
    void showAsPreview(const QString &title, const QRectF &contentRect) override;
    void showOnTarget(const QString &title, const PlacementScreen &target) override;
    void enterFullScreen(const PlacementScreen &target) override;
    void exitFullScreen() override;
    void setDisplayName(const QString &name) override;
    void startTouch() override;
    void stopTouch() override;
    void notify(const QString &text) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveToScreenOf(const QRectF &frame);
    void bringToFront();
    void judgeFullScreenSoon();
    void judgeFullScreen();

    DashboardWindow &m_window;
    VornStore &m_store;
    QPointer<DirectTouchController> m_touch;
    std::function<PlacementScreens()> m_screens;
    std::unique_ptr<WindowManagerState> m_windowManager;
    QTimer *m_enterCheck = nullptr;   // the window manager's answer may come without any window event
    DashboardPlacement *m_placement = nullptr;
    std::optional<QRect> m_enteringOn;   // the target's frame until the window covers it
    bool m_reportedFullScreen = false;
    bool m_judgePending = false;
};

} // namespace tavlora
