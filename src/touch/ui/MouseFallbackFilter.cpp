/*
 * Installs an application-wide event filter that hands left-button mouse events to a router. The
 * router decides whether each event goes on or is swallowed. The filter is installed in the
 * constructor and removed in the destructor after the router stops. judge turns a Qt event into a
 * FallbackMouseEvent and marks the desktop's own synthetic clicks; eventFilter answers double
 * clicks itself and routes everything else.
 */
#include "touch/ui/MouseFallbackFilter.h"

#include "touch/ui/QtTouchDesktop.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

namespace tavlora {

MouseFallbackFilter::MouseFallbackFilter(MouseFallbackHost &host, const TouchSurfaceRegistry &registry,
                                         QtTouchDesktop &desktop, QObject *parent)
    : QObject(parent), m_desktop(desktop), m_router(host, registry, desktop)
{
    QCoreApplication::instance()->installEventFilter(this);
}

MouseFallbackFilter::~MouseFallbackFilter()
{
    m_router.stop();
    QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<FallbackMouseEvent> MouseFallbackFilter::judge(const QObject *receiver, const QEvent *event) const
{
    FallbackMouseEvent judged;
    // Synthetic clicks are detected first because they are sent to a widget, not to a window, and
    // must still reach the router marked as synthetic.
    judged.synthetic = m_desktop.isSyntheticClick(receiver, event);
    // Only what enters through a window: Qt copies an event for every
    // widget it travels through, and our clicks go straight to the widget.
    if (!judged.synthetic && !receiver->isWindowType())
        return std::nullopt;
    // The cast holds only because eventFilter has already narrowed the event to the four mouse
    // types.
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A double click counts as a left press.
        if (mouse->button() != Qt::LeftButton)
            return std::nullopt;
        judged.type = FallbackMouseEvent::Type::leftDown;
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton)
            return std::nullopt;
        judged.type = FallbackMouseEvent::Type::leftUp;
        break;
    case QEvent::MouseMove:
        // Moves use buttons(), the held buttons, so a move without the left button held is
        // ignored.
        if (!(mouse->buttons() & Qt::LeftButton))
            return std::nullopt;
        judged.type = FallbackMouseEvent::Type::leftDragged;
        break;
    default:
        return std::nullopt;
    }
    judged.screenPoint = mouse->globalPosition();
    return judged;
}

bool MouseFallbackFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // This cheap type check keeps every non-mouse event away from judge.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove
        && type != QEvent::MouseButtonDblClick)
        return false;
    const auto judged = judge(watched, event);
    if (!judged)
        return false;
    // The second press of a double click belongs to the contact it started.
    if (type == QEvent::MouseButtonDblClick)
        return m_router.hasContact();
    return m_router.route(*judged) == MouseRoute::swallow;
}

} // namespace tavlora
