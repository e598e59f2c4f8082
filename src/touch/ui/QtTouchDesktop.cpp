/*
 * Adapts Qt widgets to the touch layer's desktop interface. QtSurfaceView and QtNativeScrollTarget
 * hold their widget through a guarded pointer, so each call first checks that the widget still
 * exists. QtTouchDesktop is installed as an application-wide event filter for its whole lifetime.
 * It keeps its own front-to-back window order from Show and WindowActivate events, and answers
 * window and scroll-target queries by walking the top-level widgets and the widget chain under a
 * point. Each synthetic left click it posts is recorded with its receiver and a fresh timestamp so
 * isSyntheticClick can recognise it, and the record is dropped one event-loop turn after the
 * filter sees the event.
 */
#include "touch/ui/QtTouchDesktop.h"

#include "touch/ui/TouchContentWidget.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWebEngineView>

namespace tavlora {

std::optional<WindowId> QtSurfaceView::window() const
{
    // Without a live root there is no window; otherwise the id is the root's top-level widget as
    // idOf turns it into an id.
    if (!m_root)
        return std::nullopt;
    return QtTouchDesktop::idOf(m_root->window());
}

QPointF QtSurfaceView::fromGlobal(QPointF screenPoint) const
{
    // A dead root maps every point to the origin.
    return m_root ? m_root->mapFromGlobal(screenPoint) : QPointF();
}

namespace {

// The height of one line of a plain text view, which its bar counts in.
double lineHeight(const QPlainTextEdit &text)
{
    // The block under the view's top-left pixel sets the step, and a wrapped block splits its
    // height evenly: a 60 px block over 3 lines gives 20 px per step.
    const QTextBlock top = text.cursorForPosition(QPoint(1, 1)).block();
    if (top.isValid()) {
        const double height = text.document()->documentLayout()->blockBoundingRect(top).height();
        if (height > 0)
            return height / std::max(1, top.lineCount());
    }
    // An invalid block or one of zero height falls back to the font's line spacing.
    return QFontMetricsF(text.font()).lineSpacing();
}

} // namespace

QtNativeScrollTarget::QtNativeScrollTarget(QAbstractScrollArea *area) : m_area(area)
{
    // Item views that scroll per item get a per-pixel bar, so the default step of 1 holds for
    // them. Plain text views keep their line-counting bar and convert with the line height
    // instead. Any other area keeps the step of 1.
    if (auto *view = qobject_cast<QAbstractItemView *>(area);
        view && view->verticalScrollMode() != QAbstractItemView::ScrollPerPixel) {
        // The item at the top stays there when the bar's unit changes.
        const QModelIndex top = view->indexAt(QPoint(1, 1));
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // An empty view has no valid top index and stays where the mode switch leaves it.
        if (top.isValid())
            view->scrollTo(top, QAbstractItemView::PositionAtTop);
    } else if (const auto *text = qobject_cast<QPlainTextEdit *>(area)) {
        m_pixelsPerStep = lineHeight(*text);
    }
}

bool QtNativeScrollTarget::alive() const
{
    // The target lives only as long as its scroll area; once the area is deleted, every call
    // returns empty or does nothing.
    return !m_area.isNull();
}

bool QtNativeScrollTarget::hasDocument() const
{
    if (!m_area)
        return false;
    // A QScrollArea without a content widget has nothing to scroll; every other kind of area
    // counts as having a document.
    if (auto *scrollArea = qobject_cast<QScrollArea *>(m_area.data()))
        return scrollArea->widget() != nullptr;
    return true;
}

ScrollGeometry QtNativeScrollTarget::geometry() const
{
    // A dead area reports a default-constructed geometry.
    if (!m_area)
        return {};
    const QScrollBar *bar = m_area->verticalScrollBar();
    const double clip = m_area->viewport()->height();
    const double step = m_pixelsPerStep;
    // The bar's range already is the document minus the clip.
    const bool exactStillShown = m_exactOffset && qRound(*m_exactOffset / step) == bar->value();
    const double offset = exactStillShown ? *m_exactOffset : bar->value() * step;
    // Bounds are turned into pixels, and the maximum plus one clip is where the document ends: a
    // 0..50 bar at 20 px per step with a 300 px viewport gives 0 and 1300.
    return {offset, bar->minimum() * step, bar->maximum() * step + clip, clip, true};
}

void QtNativeScrollTarget::scrollTo(double offset)
{
    if (!m_area)
        return;
    // The bar takes the nearest whole step while the unrounded value is kept: at 20 px per step,
    // 109 sets the bar to 5, and geometry() keeps reporting 109 rather than 100.
    m_area->verticalScrollBar()->setValue(qRound(offset / m_pixelsPerStep));
    m_exactOffset = offset;
}

QtTouchDesktop::QtTouchDesktop(ScreenSource screens, QObject *parent) : QObject(parent), m_screens(std::move(screens))
{
    // Every object's events in the application now pass through eventFilter, which tracks window
    // order and synthetic clicks; the destructor removes the filter again.
    qApp->installEventFilter(this);
}

QtTouchDesktop::~QtTouchDesktop()
{
    qApp->removeEventFilter(this);
}

QList<ScreenInfo> QtTouchDesktop::screens() const
{
    // Without a source there are no screens.
    return m_screens ? m_screens() : QList<ScreenInfo>{};
}

QWidget *QtTouchDesktop::windowFor(WindowId id)
{
    // This is a linear search by address: an id whose widget has gone, or that names a widget that
    // is not top-level, finds nothing.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (idOf(widget) == id)
            return widget;
    }
    return nullptr;
}

QList<WindowInfo> QtTouchDesktop::windowsFrontToBack() const
{
    // Windows brought to front come first, in that order, skipping deleted ones and any that are
    // no longer windows; every other top-level widget follows in the application's own order.
    QList<QWidget *> order;
    for (const QPointer<QWidget> &window : m_stack) {
        if (window && window->isWindow())
            order.append(window);
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && !order.contains(widget))
            order.append(widget);
    }

    const QWidget *modal = QApplication::activeModalWidget();
    QList<WindowInfo> windows;
    for (QWidget *window : std::as_const(order)) {
        WindowInfo info;
        info.id = idOf(window);
        info.frame = QRectF(window->frameGeometry());
        // A minimized window counts as not shown even while it is visible.
        info.shown = window->isVisible() && !window->isMinimized();
        // Only the single active modal widget is marked modal.
        info.modal = window == modal;
        // A visible window-modal dialog over this window is its sheet.
        for (QWidget *other : std::as_const(order)) {
            // The first matching dialog in the order is taken; hidden dialogs and dialogs that are
            // not window-modal are passed over.
            if (other != window && other->isVisible() && other->windowModality() == Qt::WindowModal
                && other->parentWidget() && other->parentWidget()->window() == window) {
                info.sheet = SheetInfo{idOf(other), QRectF(other->frameGeometry())};
                break;
            }
        }
        windows.append(info);
    }
    return windows;
}

bool QtTouchDesktop::windowShown(WindowId id) const
{
    const QWidget *window = windowFor(id);
    return window && window->isVisible() && !window->isMinimized();
}

std::optional<QPointF> QtTouchDesktop::windowOrigin(WindowId id) const
{
    if (const QWidget *window = windowFor(id))
        return QPointF(window->frameGeometry().topLeft());
    return std::nullopt;
}

void QtTouchDesktop::moveWindow(WindowId id, QPointF origin)
{
    if (QWidget *window = windowFor(id))
        window->move(origin.toPoint());   // a window's position is its frame's
}

ScrollTargets QtTouchDesktop::scrollTargetsAt(const SurfaceView &surface, QPointF screenPoint)
{
    // Only Qt surface views are understood; any other SurfaceView, or one whose root is gone, has
    // no targets.
    const auto *view = dynamic_cast<const QtSurfaceView *>(&surface);
    if (!view || !view->widget())
        return {};
    QWidget *window = view->widget()->window();
    // Hit testing skips the feedback overlay: it is transparent for input.
    QWidget *hit = window->childAt(window->mapFromGlobal(screenPoint).toPoint());
    ScrollTargets targets;
    // The walk goes from the hit widget up to the window. The innermost scroll area becomes the
    // native target and the innermost touch content widget becomes the web target; each is taken
    // once, so outer ones are ignored. A point over no child yields no targets.
    for (QWidget *w = hit; w && w != window; w = w->parentWidget()) {
        if (!targets.native) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
                targets.native = std::make_shared<QtNativeScrollTarget>(area);
        }
        if (!targets.web) {
            if (auto *content = qobject_cast<TouchContentWidget *>(w))
                targets.web = content->scrollTarget();
        }
    }
    return targets;
}

QWidget *QtTouchDesktop::clickTarget(QWidget *window, QPointF screenPoint)
{
    // When no child is under the point, the window itself receives the click.
    QWidget *target = window->childAt(window->mapFromGlobal(screenPoint).toPoint());
    if (!target)
        return window;
    if (auto *web = qobject_cast<QWebEngineView *>(target); web && web->focusProxy())
        return web->focusProxy();
    return target;
}

void QtTouchDesktop::postClick(WindowId id, QPointF screenPoint)
{
    QWidget *window = windowFor(id);
    if (!window)
        return;
    QWidget *target = clickTarget(window, screenPoint);
    // Each event carries three positions: local to the receiver, within the window, and on screen.
    const QPointF local = target->mapFromGlobal(screenPoint);
    const QPointF inWindow = window->mapFromGlobal(screenPoint);

    // Entries whose receiver is gone were dropped with it, undelivered.
    m_pending.removeIf([](const PendingClick &click) { return click.receiver.isNull(); });
    const auto post = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        auto *event = new QMouseEvent(type, local, inWindow, screenPoint, Qt::LeftButton, buttons, Qt::NoModifier);
        // A fresh stamp per event means a later event reusing the same address, but with a
        // different timestamp, is not taken for one of ours.
        const quint64 stamp = ++m_nextStamp;
        event->setTimestamp(stamp);
        m_pending.append({event, target, stamp});
        QCoreApplication::postEvent(target, event);   // at the end of the queue
    };
    // Both events are queued press first, so the receiver sees a full click after any events
    // already pending; the release reports no buttons held.
    post(QEvent::MouseButtonPress, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, Qt::NoButton);
}

bool QtTouchDesktop::isSyntheticClick(const QObject *receiver, const QEvent *event) const
{
    // Only presses and releases can be synthetic; any other event is rejected before the list is
    // searched.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto stamp = static_cast<const QInputEvent *>(event)->timestamp();
    // A match needs the same address, the same receiver (still alive), and the same timestamp.
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const PendingClick &click) {
        return click.event == event && click.receiver == receiver && click.stamp == stamp;
    });
}

void QtTouchDesktop::forget(const QEvent *event)
{
    // Removes every record with this address, whatever its receiver.
    m_pending.removeIf([event](const PendingClick &click) { return click.event == event; });
}

void QtTouchDesktop::bringToFront(QWidget *window)
{
    // Drops the window and any deleted entries before putting it first, so each window appears in
    // the list at most once.
    m_stack.removeIf([window](const QPointer<QWidget> &w) { return w.isNull() || w == window; });
    m_stack.prepend(window);
}

bool QtTouchDesktop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Show and WindowActivate on a top-level widget move it to the front; only other events are
    // checked for being synthetic clicks.
    if ((type == QEvent::Show || type == QEvent::WindowActivate) && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow()) {
        bringToFront(static_cast<QWidget *>(watched));
    } else if (isSyntheticClick(watched, event)) {
        // Forgotten once every filter has seen it: the event is freed after
        // its delivery, and its address may be reused.
        const QEvent *seen = event;
        // The address is captured only for comparison and is never dereferenced.
        QMetaObject::invokeMethod(this, [this, seen] { forget(seen); }, Qt::QueuedConnection);
    }
    // Events are never consumed here; the base filter passes them on.
    return QObject::eventFilter(watched, event);
}

} // namespace tavlora
