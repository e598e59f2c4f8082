/*
 * Holds one dashboard section: a content view, a drop outline above it, and drag-and-drop
 * handling. rebuildContent() picks the content by the widget's identity at the registry revision.
 * It takes a view back from the cache, has the factory make one, waits while content is deferred,
 * or shows a placeholder when the package is missing. releaseContent() hands the old view to the
 * cache or deletes it. A DropPassThrough on factory-made views turns off their drops and sends
 * their mouse events to watchContentMouse(), so holding the mouse still and then moving drags the
 * widget. Drops are handled after the drag ends, through a queued call into the shared drop logic,
 * which edits the store.
 */
#include "dashboard/ui/WidgetContainerView.h"

#include "app/VornStore.h"
#include "dashboard/DashboardGeometry.h"
#include "dashboard/ui/WidgetPlaceholderView.h"
#include "dashboard/ui/WidgetViewCache.h"
#include "dashboard/ui/WidgetViewFactory.h"
#include "dashboard/WidgetContainerLogic.h"
#include "model/ui/ThemeColors.h"
#include "widgets/WidgetDragPayload.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QChildEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavlora {

namespace {

// The accent outline drawn over the content while a drop hovers.
class DropOutline final : public QWidget {
public:
    explicit DropOutline(QWidget *parent) : QWidget(parent)
    {
        // The outline lets clicks and drags reach the content under it and paints nothing but its
        // stroke.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void set(bool shown, const QColor &colour, double scale)
    {
        m_shown = shown;
        m_colour = colour;
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shown)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double line = DashboardMetrics::dropOutlineWidth * m_scale;
        const double radius = DashboardMetrics::cornerRadius * m_scale;
        // A pen stroke is centred on its path, so the box is inset by half the line width to keep
        // the whole stroke inside the widget. A 4-pixel line insets every side by 2.
        const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.setPen(QPen(m_colour, line));
        painter.drawRoundedRect(box, radius, radius);
    }

private:
    bool m_shown = false;
    QColor m_colour;
    double m_scale = 1;
};

// Keeps a widget view and everything it creates later from taking drops,
// so drags over a web page reach the container instead of the page.
// Also shows the container the mouse events meant for the content, so a
// long press over a web page can start the widget's drag.
class DropPassThrough final : public QObject {
public:
    // The name lets a container find this filter among a cached view's direct children when it
    // takes that view back.
    static inline const QString name = QStringLiteral("dropPassThrough");

    DropPassThrough(WidgetContainerView *container, QObject *parent) : QObject(parent), m_container(container)
    {
        setObjectName(name);
    }

    // A kept view moves to the container that shows it again.
    void setContainer(WidgetContainerView *container) { m_container = container; }

    // Covers the whole subtree that exists now. Children added later are caught through the
    // ChildAdded and ChildPolished events in eventFilter().
    void apply(QWidget *widget)
    {
        widget->setAcceptDrops(false);
        widget->installEventFilter(this);
        for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            apply(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Added, and again once polished: a view may turn drops on in its
        // own constructor, after it was added.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                apply(static_cast<QWidget *>(child));
        }
        // The event is swallowed only when the container has started a drag from it. Otherwise the
        // page gets it as usual.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
             || event->type() == QEvent::MouseButtonRelease)
            && watched->isWidgetType() && m_container
            && m_container->watchContentMouse(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    // Guarded because a cached view can outlive the container that made it. Until setContainer()
    // runs, its mouse events just pass through.
    QPointer<WidgetContainerView> m_container;
};

class ContainerAccessible final : public QAccessibleWidget {
public:
    explicit ContainerAccessible(WidgetContainerView *container)
        : QAccessibleWidget(container, QAccessible::Grouping, container->widget().rawValue)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return container()->widget().rawValue;
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        // These two action names map to move(-1) and move(1) in doAction().
        return {WidgetContainerActions::moveLeft, WidgetContainerActions::moveRight};
    }

    void doAction(const QString &name) override
    {
        if (name == WidgetContainerActions::moveLeft)
            container()->move(-1);
        else if (name == WidgetContainerActions::moveRight)
            container()->move(1);
    }

private:
    WidgetContainerView *container() const { return static_cast<WidgetContainerView *>(widget()); }
};

QAccessibleInterface *containerAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(WidgetContainerView::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new ContainerAccessible(static_cast<WidgetContainerView *>(object));
    // Returning null for every other class leaves those objects to Qt's other factories.
    return nullptr;
}

} // namespace

void WidgetContainerView::installAccessibility()
{
    // The static local runs the install once per process, however many containers are built.
    static const bool installed = [] {
        QAccessible::installFactory(containerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

WidgetContainerView::WidgetContainerView(VornStore &store, WidgetViewFactory &factory, const WidgetKind &widget,
                                         QWidget *parent, WidgetViewCache *cache, bool deferContent)
    : QWidget(parent), m_store(store), m_factory(factory), m_cache(cache), m_widget(widget),
      m_contentDeferred(deferContent)
{
    installAccessibility();
    setAcceptDrops(true);
    m_outline = new DropOutline(this);
    // After a package reload, rebuildContent() swaps the view only if the widget's identity
    // changed.
    connect(&m_store.widgets(), &WidgetRegistry::revisionChanged, this, &WidgetContainerView::rebuildContent);
    rebuildContent();
}

void WidgetContainerView::setWidget(const WidgetKind &widget)
{
    if (widget == m_widget)
        return;
    m_widget = widget;
    rebuildContent();
}

void WidgetContainerView::setScale(double scale)
{
    // The placeholder scales itself, while web content is scaled by the factory. The outline is
    // set again so its line width follows the new scale.
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    if (auto *placeholder = qobject_cast<WidgetPlaceholderView *>(m_content.data()))
        placeholder->setScale(scale);
    else if (m_content)
        m_factory.setScale(m_content, scale);
    setTargeted(m_targeted);
}

void WidgetContainerView::refreshColours()
{
    if (auto *placeholder = qobject_cast<WidgetPlaceholderView *>(m_content.data()))
        placeholder->setPrimary(VornTheme::qColor(m_store.preferences().primaryHex()));
    setTargeted(m_targeted);
}

bool WidgetContainerView::showsPlaceholder() const
{
    return qobject_cast<WidgetPlaceholderView *>(m_content.data()) != nullptr;
}

bool WidgetContainerView::contentPresented() const
{
    // Deferred content is never presented. No content, or a placeholder, counts as presented at
    // once.
    if (m_contentDeferred)
        return false;
    return !m_content || showsPlaceholder() || m_factory.presented(m_content);
}

void WidgetContainerView::makeDeferredContent()
{
    if (!m_contentDeferred)
        return;
    m_contentDeferred = false;
    rebuildContent();
    update();
}

void WidgetContainerView::paintEvent(QPaintEvent *)
{
    // The plain tile shows only while a deferred container has no view yet. Once a view exists, it
    // covers the container.
    if (!m_contentDeferred || m_content)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    const double radius = DashboardMetrics::cornerRadius * m_scale;
    tile.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(tile, VornTheme::qColor(VornTheme::surface));
}

void WidgetContainerView::rebuildContent()
{
    const QString identity = webWidgetIdentity(m_widget, m_store.widgets().revision());
    // The identity includes the registry revision. The view is kept while it matches, and a reload
    // that changes it gives a new view.
    if (m_content && identity == m_identity)
        return;
    releaseContent();
    m_identity = identity;
    m_identityRevision = m_store.widgets().revision();

    const QColor primary = VornTheme::qColor(m_store.preferences().primaryHex());
    if (const auto package = m_store.widgets().package(m_widget)) {
        // The cache is checked even while content is deferred. A kept view shows at once and ends
        // the deferral; only a view that must be made waits.
        QWidget *kept = m_cache ? m_cache->take(identity) : nullptr;
        if (!kept && m_contentDeferred) {
            update();   // the plain tile until makeDeferredContent()
            return;
        }
        m_contentDeferred = false;
        if (kept) {
            m_content = kept;
            m_content->setParent(this);
            // A kept view still carries the filter of the container that made it. Pointing it here
            // routes its mouse events to this container.
            if (QObject *watch = m_content->findChild<QObject *>(DropPassThrough::name, Qt::FindDirectChildrenOnly))
                static_cast<DropPassThrough *>(watch)->setContainer(this);
        } else {
            m_content = m_factory.createView(*package, m_widget.rawValue, this);
            (new DropPassThrough(this, m_content))->apply(m_content);
        }
        m_factory.setScale(m_content, m_scale);
        // The connection is stored so releaseContent() can cut it before the view moves to another
        // container.
        m_presentedWatch = m_factory.watchPresented(m_content, this, [this] { Q_EMIT presented(); });
    } else {
        m_contentDeferred = false;
        auto *placeholder = new WidgetPlaceholderView(m_widget, primary, this);
        placeholder->setScale(m_scale);
        m_content = placeholder;
    }
    m_content->show();
    layoutChildren();
    // Raised after each rebuild so the outline stays on top of the new content.
    m_outline->raise();
}

void WidgetContainerView::releaseContent()
{
    if (!m_content)
        return;
    QWidget *content = m_content;
    m_content = nullptr;
    QObject::disconnect(m_presentedWatch);
    // A view of the packages as they were before a reload is never shown
    // again: it goes now rather than wait among the kept views.
    const bool current = m_identityRevision == m_store.widgets().revision();
    if (m_cache && current && !qobject_cast<WidgetPlaceholderView *>(content))
        m_cache->keep(m_identity, content);
    else
        content->deleteLater();
}

void WidgetContainerView::layoutChildren()
{
    if (m_content)
        m_content->setGeometry(rect());
    m_outline->setGeometry(rect());
}

void WidgetContainerView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void WidgetContainerView::setTargeted(bool targeted)
{
    m_targeted = targeted;
    // The accent is read from the preferences on every call, which is how refreshColours() picks
    // up a new colour.
    static_cast<DropOutline *>(m_outline)
        ->set(targeted, VornTheme::qColor(m_store.preferences().accentHex()), m_scale);
}

void WidgetContainerView::move(int offset)
{
    const Board board = m_store.preferences().board;
    // Nothing happens when moveTarget() finds no neighbour, for example when the widget is already
    // at that end of the order.
    if (const auto other = moveTarget(m_store.preferences().widgets(board), m_widget, offset))
        m_store.swapWidgets(m_widget, *other);
}

void WidgetContainerView::handleDroppedText(const QString &text)
{
    WidgetDropTarget target;
    VornStore &store = m_store;
    target.packageInstalled = [&store](const WidgetKind &kind) { return store.widgets().package(kind).has_value(); };
    target.currentSections = [&store] {
        QList<std::optional<WidgetKind>> widgets;
        for (const WidgetSection &section : store.layout(store.preferences().board).sections)
            widgets.append(section.widget);
        return widgets;
    };
    target.placeInSection = [&store](int index, const WidgetKind &widget) {
        const Board board = store.preferences().board;
        PageLayout layout = store.layout(board);
        // An out-of-range section index drops nothing.
        if (index < 0 || index >= layout.sections.size())
            return;
        layout.place(widget, layout.sections[index].id);
        // The whole layout is written back for the board that is current at drop time.
        store.setLayout(layout, board);
    };
    target.swapWidgets = [&store](const WidgetKind &dragged, const WidgetKind &target) {
        store.swapWidgets(dragged, target);
    };
    tavlora::handleDroppedText(text, m_widget, target);
}

void WidgetContainerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void WidgetContainerView::mouseMoveEvent(QMouseEvent *event)
{
    // The drag starts once a left-button move reaches the drag distance in Manhattan length. With
    // a distance of 10, a move of (6,5), which gives 11, starts a drag; a move of (3,4), which
    // gives 7, does not.
    if (!m_pressPosition || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - *m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Cleared first so further moves of the same press cannot start a second drag.
    m_pressPosition.reset();
    startPointerDrag();
    // This container may have been replaced by the drop; touch nothing here.
}

void WidgetContainerView::startPointerDrag()
{
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(WidgetDragPayload::forWidget(m_widget));
    drag->setMimeData(data);
    // The drag image is a third of the container's width, and at least 1 pixel so a zero-width
    // container still gives a usable size.
    drag->setPixmap(grab().scaledToWidth(std::max(1, width() / 3), Qt::SmoothTransformation));
    if (m_dragRunner)
        m_dragRunner(drag);
    else
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

bool WidgetContainerView::watchContentMouse(QWidget *target, QMouseEvent *event)
{
    // Touch has its own long-press drag; only a real mouse is watched.
    if (event->source() != Qt::MouseEventNotSynthesized)
        return false;
    const QPoint global = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton)
            m_contentPress = ContentPress{target, global, event->timestamp()};
        return false;
    case QEvent::MouseButtonRelease:
        m_contentPress.reset();
        return false;
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }
    if (!m_contentPress || !(event->buttons() & Qt::LeftButton))
        return false;
    const bool far = (global - m_contentPress->globalPosition).manhattanLength() >= QApplication::startDragDistance();
    // With mouseHoldMs at 550 and a press at 1000 ms: a far move at 1400 ms drops the press and
    // leaves the page in charge. A far move at 1600 ms starts a drag. A near move at 1600 ms keeps
    // waiting.
    const bool held = event->timestamp() >= m_contentPress->time + quint64(mouseHoldMs);
    if (!held) {
        if (far)
            m_contentPress.reset();   // a quick move: the page's selection or its own drag
        return false;
    }
    if (!far)
        return false;
    // Copied out first, because reset() destroys the stored press.
    const QPointer<QWidget> pressed = m_contentPress->target;
    m_contentPress.reset();
    // The page saw the press: end it outside every element so that nothing
    // is clicked and no selection keeps following the pointer.
    if (pressed) {
        const QPointF outside(-1, -1);
        // (-1, -1) lies just outside the widget's own rectangle.
        QMouseEvent release(QEvent::MouseButtonRelease, outside, pressed->mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, event->modifiers());
        QCoreApplication::sendEvent(pressed, &release);
    }
    startPointerDrag();
    // The move is swallowed so the page never sees the drag begin.
    return true;
}

void WidgetContainerView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Any text is accepted while hovering; handleDroppedText() decides later what the text means.
    event->acceptProposedAction();
    setTargeted(true);
}

void WidgetContainerView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void WidgetContainerView::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void WidgetContainerView::dropEvent(QDropEvent *event)
{
    // The outline goes whether or not the drop is accepted.
    setTargeted(false);
    if (!event->mimeData()->hasText()) {
        event->ignore();   // refused: no text item
        return;
    }
    const QString text = event->mimeData()->text();
    event->acceptProposedAction();
    // Handled after the drag has finished, reading the store afresh.
    QMetaObject::invokeMethod(this, [this, text] { handleDroppedText(text); }, Qt::QueuedConnection);
}

} // namespace tavlora
