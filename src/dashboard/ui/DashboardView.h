#pragma once

#include "model/Models.h"
#include "model/Preferences.h"
#include "platform/Clock.h"

#include <QEasingCurve>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>

class QParallelAnimationGroup;
class QTimer;

namespace tavlora {

class DirectTouchController;
class PageIndicatorTimer;
class Scheduler;
class VornStore;
class WidgetContainerView;
class WidgetViewCache;
class WidgetViewFactory;

// The dashboard window's content: the current page on a 1920 x 540 (or
// 540 x 1920) canvas scaled to fit the window and centred, one container per
// occupied section, the page dots for 2 s after every page change, and the
// store's toast. Page changes slide the new page in, swaps and committed
// layouts move the containers: their views are moved, never rebuilt.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    // `touch` may be absent (then the dots follow page changes only).
    DashboardView(VornStore &store, WidgetViewFactory &factory, Scheduler &scheduler,
                  DirectTouchController *touch, QWidget *parent = nullptr);
    ~DashboardView() override;

    // The containers of the current page, in section order.
    QList<WidgetContainerView *> containers() const;
    QWidget *pageIndicator() const { return m_pageIndicator; }
    QWidget *toast() const { return m_toast; }
    bool pageIndicatorShown() const;
    // The views of pages shown before, kept for when they show again.
    WidgetViewCache &viewCache() const { return *m_viewCache; }

    double scale() const;
    QRectF canvasRect() const;

    // How the containers move to a new layout.
    struct Motion {
        int durationMs = 0;
        QEasingCurve curve;
    };
    // The new page slides in. The change ends as long after the key as the
    // slide lasts: time spent waiting for the page's widgets to draw comes
    // off the slide, down to a floor that still reads as movement.
    static Motion pageChangeMotion(qint64 waitedMs = 0);
    static constexpr int shortestPageSlideMs = 100;
    static Motion swapMotion();
    static Motion committedLayoutMotion();
    // The running (or last) movement of the containers.
    QParallelAnimationGroup *motion() const { return m_motion; }

    // A page change shows the new page only once every widget on it shows
    // its picture; until then the page that was on screen stays, for at
    // most this long (then widgets still drawing show their plain tiles).
    static constexpr qint64 pageChangeWaitMs = 2000;
    // Once one widget of the new page shows, the others have this much
    // longer: one slow page does not hold back the ones that drew.
    static constexpr qint64 slowWidgetWaitMs = 250;
    // The page that was on screen still covers the new one.
    bool waitingForPage() const;

public Q_SLOTS:
    // The layout editor committed a layout: its containers move there from
    // where they were before the store changed.
    void animateCommittedLayout(Board board);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Change { none, page, swap };
    void relayout();
    void relayout(Change change);
    Change changeSince(const Preferences &preferences) const;
    void finishMotion();
    void startMotion(const Motion &motion, const QHash<WidgetContainerView *, QRect> &from);
    void refreshOverlays();
    QString indicatorTrigger() const;
    void coverWithShownPage();
    void revealSoon();
    void cancelRevealDeadlines();
    void revealWhenPresented();
    void reveal(bool slide);
    void makeNextDeferredView();

    VornStore &m_store;
    WidgetViewFactory &m_factory;
    Scheduler &m_scheduler;
    std::unique_ptr<WidgetViewCache> m_viewCache;
    QPointer<DirectTouchController> m_touch;
    PageIndicatorTimer *m_indicatorTimer = nullptr;
    QHash<QString, WidgetContainerView *> m_containers;   // by widget
    QStringList m_order;                                  // their keys in section order
    std::optional<Board> m_shownBoard;
    LayoutOrientation m_shownOrientation = LayoutOrientation::horizontal;
    QList<QPair<QRect, WidgetKind>> m_shownSections;       // occupied frames as laid out
    QHash<WidgetContainerView *, QRect> m_framesBefore;   // of the containers kept by the last relayout
    QParallelAnimationGroup *m_motion = nullptr;
    QWidget *m_pageIndicator = nullptr;
    QWidget *m_toast = nullptr;
    QWidget *m_pageCover = nullptr;
    QTimer *m_deferredViews = nullptr;   // makes views held back until the window showed
    QHash<WidgetContainerView *, QRect> m_slideFrom;   // where the waiting page slides in from
    qint64 m_pageAskedAtMs = 0;                         // uptime of the last page change
    std::optional<Scheduler::TaskId> m_revealDeadline;
    std::optional<Scheduler::TaskId> m_slowWidgetDeadline;
};

} // namespace tavlora
