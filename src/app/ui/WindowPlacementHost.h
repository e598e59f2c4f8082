#pragma once

#include "app/DashboardPlacement.h"
#include "app/ui/PlacementScreens.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace tavlora {

class DashboardWindow;
class DirectTouchController;
class VornStore;

// Carries out the placement on the real dashboard window and the
// application's screens: a normal titled window for the preview, and
// showFullScreen on the target screen. Full-screen outcomes reach the
// placement from the window's state changes.
class WindowPlacementHost final : public QObject, public PlacementHost {
    Q_OBJECT

public:
    // `screens` lists the application's screens with their display numbers.
    WindowPlacementHost(DashboardWindow &window, VornStore &store, DirectTouchController *touch,
                        std::function<PlacementScreens()> screens, QObject *parent = nullptr);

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

private:
    void moveToScreenOf(const QRectF &frame);
    void bringToFront();

    DashboardWindow &m_window;
    VornStore &m_store;
    QPointer<DirectTouchController> m_touch;
    std::function<PlacementScreens()> m_screens;
};

} // namespace tavlora
