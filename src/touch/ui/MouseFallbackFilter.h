#pragma once

#include "touch/MouseFallback.h"

#include <QObject>

#include <optional>

namespace tavlora {

class QtTouchDesktop;

// The application-wide mouse monitor: left-button presses, drags and
// releases as the window system delivers them (to a QWindow, before any
// widget sees them) are judged by the mouse fallback, which may swallow them
// and feed the gesture machine instead. Our own synthetic clicks pass.
class MouseFallbackFilter final : public QObject {
    Q_OBJECT

public:
    MouseFallbackFilter(MouseFallbackHost &host, const TouchSurfaceRegistry &registry, QtTouchDesktop &desktop,
                        QObject *parent = nullptr);
    ~MouseFallbackFilter() override;

    MouseFallbackRouter &router() { return m_router; }
    // The fallback's view of a Qt event; none for events it never judges.
    std::optional<FallbackMouseEvent> judge(const QObject *receiver, const QEvent *event) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QtTouchDesktop &m_desktop;
    MouseFallbackRouter m_router;
};

} // namespace tavlora
