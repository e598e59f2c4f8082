#pragma once

#include "touch/TouchDesktop.h"
#include "touch/TouchSample.h"
#include "touch/TouchSurfaceRegistry.h"

#include <QPointF>

#include <optional>

namespace tavlora {

// Event number that marks the application's own synthetic clicks.
inline constexpr qint64 syntheticClickEventNumber = 19077;

// A left-button mouse event as the fallback judges it.
struct FallbackMouseEvent {
    enum class Type { leftDown, leftUp, leftDragged };

    Type type = Type::leftDown;
    bool synthetic = false;               // one of our own synthetic clicks
    std::optional<QPointF> screenPoint;   // none when the event has no window

    bool operator==(const FallbackMouseEvent &) const = default;
};

enum class MouseRoute { pass, swallow };

// What the fallback needs of the touch controller.
class MouseFallbackHost {
public:
    virtual ~MouseFallbackHost() = default;
    virtual bool directTouchRunning() const = 0;
    virtual bool directTouchSwitchOn() const = 0;
    virtual void feed(TouchSample::Phase phase, QPointF screenPoint) = 0;
};

// While the direct-touch switch is on but the touch controller is not open,
// left-button presses that begin on the dashboard of the touch display drive
// the gesture machine instead of reaching the views. A fallback contact
// lives from such a press to its release and never longer: every press is
// judged afresh, and the contact is dropped whenever direct touch runs, the
// switch is off or the fallback stops, so a later ordinary click is never
// swallowed.
class MouseFallbackRouter {
public:
    MouseFallbackRouter(MouseFallbackHost &host, const TouchSurfaceRegistry &registry, const TouchDesktop &desktop);

    MouseRoute route(const FallbackMouseEvent &event);
    void stop() { m_contact = false; }
    bool hasContact() const { return m_contact; }

private:
    bool startsContact(QPointF p) const;

    MouseFallbackHost &m_host;
    const TouchSurfaceRegistry &m_registry;
    const TouchDesktop &m_desktop;
    bool m_contact = false;
};

} // namespace tavlora
