#pragma once

#include "model/Models.h"
#include "platform/Clock.h"
#include "touch/TouchDesktop.h"
#include "touch/TouchRegion.h"
#include "touch/TouchSample.h"
#include "touch/TouchScroller.h"
#include "touch/TouchSurfaceRegistry.h"

#include <QObject>
#include <QPointF>
#include <QUuid>

#include <optional>

namespace tavlora {

// One touch from touch-down on, in surface coordinates; times are uptime
// milliseconds.
struct TouchGesture {
    enum class Outcome { tap, swipeLeft, swipeRight, edgeSwipe, noGesture };

    QPointF start;
    qint64 startedAtMs = 0;
    QPointF last;
    double maxDistance = 0;

    Outcome outcome(qint64 nowMs) const;
    bool operator==(const TouchGesture &) const = default;
};

// What the gestures change outside the touch layer: the store's pages,
// settings and widgets, the registry's names and the touch log.
class GestureActions {
public:
    virtual ~GestureActions() = default;
    virtual QList<Board> pages() const = 0;
    virtual Board currentBoard() const = 0;
    // Shows the page (animated ease-out over 0.2 s by the view side).
    virtual void showBoard(Board board) = 0;
    virtual void openSettings() = 0;
    virtual void swapWidgets(const WidgetKind &dragged, const WidgetKind &target) = 0;
    // The name of the widget's package, none when no package is found.
    virtual std::optional<QString> widgetName(const WidgetKind &kind) const = 0;
    virtual void log(const QString &message) = 0;
};

// Turns touch phases at global screen points into taps, scrolls, page
// swipes, the pull-down to settings, long-press widget drags and title-bar
// window drags. One gesture runs at a time; a touch-down cancels the last.
class GestureMachine final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 holdDelayMs = 550;
    static constexpr double holdTolerance = 12;
    static constexpr double pageDotThreshold = 30;
    static constexpr double dominance = 1.5;
    static constexpr double highlightLimit = 18;
    static constexpr qint64 tapDurationMs = 1500;
    static constexpr double pullDownZone = 55;
    static constexpr double pullDownDistance = 85;
    static constexpr double swipeDistance = 85;
    static constexpr double quickSwipeDistance = 40;
    static constexpr double quickSwipeSpeed = 350;   // pt/s
    static constexpr qint64 gestureTimeLimitMs = 2000;
    static constexpr qint64 minimumDurationMs = 1;
    static constexpr qint64 watchdogMs = 5000;

    GestureMachine(Clock &clock, Scheduler &scheduler, TouchSurfaceRegistry &registry, TouchDesktop &desktop,
                   GestureActions &actions, QObject *parent = nullptr);
    ~GestureMachine() override;

    // A decoded sample: mapped onto the touch display, or, without one, the
    // gesture is cancelled and the sample dropped.
    void receiveSample(const TouchSample &sample);
    void receive(TouchSample::Phase phase, QPointF screenPoint);
    void cancelGesture();

    const std::optional<TouchFeedback> &feedback() const { return m_feedback; }
    int pageIndicatorRevision() const { return m_pageIndicatorRevision; }

    // Read by tests and diagnostics.
    const std::optional<TouchGesture> &gesture() const { return m_gesture; }
    std::optional<QUuid> activeSurface() const { return m_activeSurface; }
    std::optional<WidgetKind> draggingWidget() const { return m_draggingWidget; }
    bool momentumRunning() const { return m_scroller.momentumRunning(); }
    const TouchScroller &scroller() const { return m_scroller; }

Q_SIGNALS:
    void feedbackChanged();
    void pageIndicatorRevisionChanged();
    void draggingWidgetChanged();

private:
    void touchDown(QPointF screenPoint, qint64 now);
    void touchMoved(const TouchSurfaceRegistration &surface, QPointF p, QPointF screenPoint, qint64 now);
    void touchEnded(const TouchSurfaceRegistration &surface, QPointF p, QPointF screenPoint, qint64 now);
    void act(TouchGesture::Outcome outcome, const TouchSurfaceRegistration &surface, QPointF p, QPointF screenPoint);
    void changePage(TouchGesture::Outcome outcome);
    void holdFired(const QUuid &surface, const WidgetKind &widget);
    void showFeedback(QPointF p);
    void setFeedback(std::optional<TouchFeedback> feedback);
    void setDraggingWidget(std::optional<WidgetKind> widget);
    void bumpPageIndicator();
    void armWatchdog();
    void cancelWatchdog();
    void cancelHold();
    QString dragLabel(const WidgetKind &widget) const;

    Clock &m_clock;
    Scheduler &m_scheduler;
    TouchSurfaceRegistry &m_registry;
    TouchDesktop &m_desktop;
    GestureActions &m_actions;
    TouchScroller m_scroller;

    std::optional<QUuid> m_activeSurface;
    std::optional<TouchGesture> m_gesture;
    std::optional<QString> m_targetID;
    Scheduler::TaskId m_holdTask = 0;
    Scheduler::TaskId m_watchdogTask = 0;
    std::optional<WidgetKind> m_draggingWidget;
    std::optional<WindowId> m_draggingWindow;
    QPointF m_windowDragOrigin;
    QPointF m_windowDragStart;

    std::optional<TouchFeedback> m_feedback;
    int m_pageIndicatorRevision = 0;
};

} // namespace tavlora
