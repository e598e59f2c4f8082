#pragma once

#include "model/Models.h"
#include "touch/TouchFeedback.h"
#include "touch/TouchRegion.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {

class GestureMachine;
class QtSurfaceView;
class TouchSurfaceRegistry;

// Makes a widget a tap target of the surface around it: one region with the
// widget's frame as displayed, enabled while the widget and the flag are.
// Calling it again replaces id, flag and action.
void directTouch(QWidget *widget, const QString &id, std::function<void()> action, bool enabled = true);
// Makes a dashboard widget's view the source and target of the long-press
// widget drag: the region "widget-" + raw value.
void touchMovableWidget(QWidget *widget, const WidgetKind &kind);

// The overlay that draws the touch feedback of one surface: the tapped
// region or dragged widget, the drop target and the drag label. It never
// takes input.
class TouchFeedbackOverlay final : public QWidget {
    Q_OBJECT

public:
    TouchFeedbackOverlay(QUuid surface, std::function<QColor()> accent, QWidget *parent);

    void setFeedback(const std::optional<TouchFeedback> &feedback);
    // What is drawn: the feedback when it belongs to this surface.
    std::optional<TouchFeedback> shownFeedback() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUuid m_surface;
    std::function<QColor()> m_accent;
    std::optional<TouchFeedback> m_feedback;
};

// Turns a window's root widget into a touch surface: registers it under a
// fresh id, gathers the regions of its descendants in view order (taps,
// movable widgets and web widget controls) whenever their geometry may have
// changed, draws the feedback over it and unregisters when it goes away.
class TouchSurface final : public QObject {
    Q_OBJECT

public:
    TouchSurface(QWidget *root, bool isDashboard, TouchSurfaceRegistry &registry, GestureMachine &gestures,
                 std::function<QColor()> accent);
    ~TouchSurface() override;

    QUuid id() const { return m_id; }
    QWidget *root() const { return m_root; }
    TouchFeedbackOverlay *overlay() const { return m_overlay; }

    // The regions as displayed now, in surface coordinates.
    QList<TouchRegion> gatherRegions() const;
    // Gathers and hands the list to the registry now.
    void publishRegions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *widget);
    void schedulePublish();

    QPointer<QWidget> m_root;
    bool m_isDashboard = false;
    QPointer<TouchSurfaceRegistry> m_registry;
    QPointer<GestureMachine> m_gestures;
    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<QtSurfaceView> m_view;
    QPointer<TouchFeedbackOverlay> m_overlay;
    bool m_publishPending = false;
};

} // namespace tavlora
