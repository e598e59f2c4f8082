/*
 * Decides for each left-button event whether it reaches the views or is swallowed and fed to the
 * touch host as a touch phase. Synthetic events always pass. While direct touch runs or its switch
 * is off, any contact is dropped. A press starts a contact only on a dashboard surface on the
 * touch screen, and only events belonging to a live contact are fed and swallowed.
 */
#include "touch/MouseFallback.h"

namespace tavlora {

MouseFallbackRouter::MouseFallbackRouter(MouseFallbackHost &host, const TouchSurfaceRegistry &registry,
                                         const TouchDesktop &desktop)
    : m_host(host)
    , m_registry(registry)
    , m_desktop(desktop)
{
}

MouseRoute MouseFallbackRouter::route(const FallbackMouseEvent &event)
{
    using Type = FallbackMouseEvent::Type;
    if (event.synthetic)
        return MouseRoute::pass;
    if (m_host.directTouchRunning() || !m_host.directTouchSwitchOn()) {
        m_contact = false;
        return MouseRoute::pass;
    }
    // A press never inherits the contact of an earlier one whose release
    // was lost.
    if (event.type == Type::leftDown)
        m_contact = false;
    // An event without a window passes; a press arriving here has already cleared the contact.
    if (!event.screenPoint)
        return MouseRoute::pass;
    const QPointF p = *event.screenPoint;
    if (event.type == Type::leftDown && !startsContact(p))
        return MouseRoute::pass;
    if (event.type == Type::leftDown)
        m_contact = true;
    if (!m_contact)
        return MouseRoute::pass;

    switch (event.type) {
    case Type::leftDown:
        m_host.feed(TouchSample::Phase::began, p);
        break;
    case Type::leftUp:
        // Cleared first: a region action may open a dialog whose own clicks
        // arrive before feed() returns.
        m_contact = false;
        // Feeding ended after clearing means a re-entrant press starts afresh.
        m_host.feed(TouchSample::Phase::ended, p);
        break;
    case Type::leftDragged:
        m_host.feed(TouchSample::Phase::moved, p);
        break;
    }
    return MouseRoute::swallow;
}

bool MouseFallbackRouter::startsContact(QPointF p) const
{
    const auto screen = touchScreen(m_desktop.screens());
    // A press off the touch screen, or on a surface that isn't a dashboard, never starts a
    // contact.
    if (!screen || !rectContains(screen->frame, p))
        return false;
    const auto hit = m_registry.surfaceAt(p, m_desktop.windowsFrontToBack());
    return hit && hit->registration.isDashboard;
}

} // namespace tavlora
