#pragma once

#include "app/Models.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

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
// store's toast.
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void relayout();
    void refreshOverlays();
    QString indicatorTrigger() const;

    VornStore &m_store;
    WidgetViewFactory &m_factory;
    std::unique_ptr<WidgetViewCache> m_viewCache;
    QPointer<DirectTouchController> m_touch;
    PageIndicatorTimer *m_indicatorTimer = nullptr;
    QHash<QString, WidgetContainerView *> m_containers;   // by section id
    QStringList m_sectionOrder;
    QWidget *m_pageIndicator = nullptr;
    QWidget *m_toast = nullptr;
};

} // namespace tavlora
