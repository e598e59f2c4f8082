#pragma once

#include "touch/TouchDesktop.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QMouseEvent;

namespace tavlora {

// A surface's root widget as the touch lookup sees it.
class QtSurfaceView final : public SurfaceView {
public:
    explicit QtSurfaceView(QWidget *root) : m_root(root) {}

    bool alive() const override { return !m_root.isNull(); }
    std::optional<WindowId> window() const override;
    QPointF fromGlobal(QPointF screenPoint) const override;
    QWidget *widget() const { return m_root; }

private:
    QPointer<QWidget> m_root;
};

// A Qt scroll area's vertical scroll bar as a native scroll target, in
// pixels. Item views scrolling per item are switched to per-pixel scrolling;
// a plain text view's bar counts lines, so its offset is converted with the
// line height.
class QtNativeScrollTarget final : public NativeScrollTarget {
public:
    explicit QtNativeScrollTarget(QAbstractScrollArea *area);

    bool alive() const override;
    bool hasDocument() const override;
    ScrollGeometry geometry() const override;
    void scrollTo(double offset) override;

private:
    QPointer<QAbstractScrollArea> m_area;
    double m_pixelsPerStep = 1;
    // The bar holds whole steps; the exact offset last set is kept while
    // the bar still shows it, so sub-point moves add up instead of vanishing.
    std::optional<double> m_exactOffset;
};

// The application's top-level widgets as the touch desktop. Qt knows no
// window stacking order, so the desktop keeps one itself: a window moves to
// the front when it is shown or activated.
//
// Synthetic clicks are posted straight to the widget under the point (the
// window system's own events arrive at the QWindow first), and each posted
// event is remembered with its receiver and a stamped timestamp until it is
// seen, which is how `isSyntheticClick` recognises them.
class QtTouchDesktop final : public QObject, public TouchDesktop {
    Q_OBJECT

public:
    using ScreenSource = std::function<QList<ScreenInfo>()>;

    explicit QtTouchDesktop(ScreenSource screens, QObject *parent = nullptr);
    ~QtTouchDesktop() override;

    QList<ScreenInfo> screens() const override;
    QList<WindowInfo> windowsFrontToBack() const override;
    bool windowShown(WindowId window) const override;
    std::optional<QPointF> windowOrigin(WindowId window) const override;
    void moveWindow(WindowId window, QPointF origin) override;
    ScrollTargets scrollTargetsAt(const SurfaceView &surface, QPointF screenPoint) override;
    void postClick(WindowId window, QPointF screenPoint) override;

    static WindowId idOf(const QWidget *window) { return reinterpret_cast<WindowId>(window); }
    // The live top-level widget with this id, else none.
    static QWidget *windowFor(WindowId id);
    // The widget a click at the point reaches: web views take it through
    // their focus proxy, which is where their pages read input.
    static QWidget *clickTarget(QWidget *window, QPointF screenPoint);

    // Whether the event, delivered to `receiver`, is one of our synthetic
    // clicks.
    bool isSyntheticClick(const QObject *receiver, const QEvent *event) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PendingClick {
        const QEvent *event = nullptr;
        QPointer<QObject> receiver;
        quint64 stamp = 0;
    };

    void bringToFront(QWidget *window);
    void forget(const QEvent *event);

    ScreenSource m_screens;
    QList<QPointer<QWidget>> m_stack;   // front first
    QList<PendingClick> m_pending;
    quint64 m_nextStamp = 0;
};

} // namespace tavlora
