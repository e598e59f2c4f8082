#pragma once

#include "touch/ScreenMapping.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace tavlora {

// Opaque handle of a top-level window, chosen by the GUI side.
using WindowId = quintptr;

// A visible sheet (window-modal dialog) attached to a window.
struct SheetInfo {
    WindowId id = 0;
    QRectF frame;
};

// One application window as the touch lookup sees it, in Qt's global
// coordinates.
struct WindowInfo {
    WindowId id = 0;
    QRectF frame;
    bool shown = true;   // visible and on the current desktop
    bool modal = false;  // the application's modal window
    std::optional<SheetInfo> sheet;
};

// The root view of a window that takes direct touch.
class SurfaceView {
public:
    virtual ~SurfaceView() = default;
    virtual bool alive() const = 0;
    virtual std::optional<WindowId> window() const = 0;
    // A global point in the view's coordinates, top-left origin.
    virtual QPointF fromGlobal(QPointF screenPoint) const = 0;
};

// The document offset of a native scroll area. The offset grows towards
// the document's end when the document is flipped (as every Qt scroll area
// is) and towards its start otherwise.
struct ScrollGeometry {
    double offset = 0;          // the clip's origin y
    double documentMinY = 0;
    double documentMaxY = 0;
    double clipHeight = 0;
    bool documentFlipped = true;
};

class NativeScrollTarget {
public:
    virtual ~NativeScrollTarget() = default;
    virtual bool alive() const = 0;
    virtual bool hasDocument() const = 0;
    virtual ScrollGeometry geometry() const = 0;
    virtual void scrollTo(double offset) = 0;
};

class WebScrollTarget {
public:
    virtual ~WebScrollTarget() = default;
    virtual bool alive() const = 0;
    // A global point in the web view's coordinates, top-left origin; none
    // when the view has left its window.
    virtual std::optional<QPointF> fromGlobal(QPointF screenPoint) const = 0;
    // View pixels per CSS pixel of the page (its zoom factor).
    virtual double zoomFactor() const = 0;
    // Fire and forget.
    virtual void runScript(const QString &script) = 0;
};

struct ScrollTargets {
    std::shared_ptr<NativeScrollTarget> native;
    std::shared_ptr<WebScrollTarget> web;
};

// The windowing side of direct touch: screens, the window stack, window
// moves, hit testing for scroll targets and synthetic clicks.
class TouchDesktop {
public:
    virtual ~TouchDesktop() = default;
    virtual QList<ScreenInfo> screens() const = 0;
    virtual QList<WindowInfo> windowsFrontToBack() const = 0;
    virtual bool windowShown(WindowId window) const = 0;
    // None once the window is gone.
    virtual std::optional<QPointF> windowOrigin(WindowId window) const = 0;
    virtual void moveWindow(WindowId window, QPointF origin) = 0;
    // The nearest native scroll area and web widget under the point.
    virtual ScrollTargets scrollTargetsAt(const SurfaceView &surface, QPointF screenPoint) = 0;
    // A left click (down, then up) at the point, marked so the mouse
    // fallback lets it pass.
    virtual void postClick(WindowId window, QPointF screenPoint) = 0;
};

} // namespace tavlora
