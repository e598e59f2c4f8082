/*
 * Marks widgets as tap or drag targets, gathers those marks into touch regions for each window
 * root, and draws the gesture feedback over the root. directTouch and touchMovableWidget attach a
 * marker child to a widget and post a custom event to it. TouchSurface filters events on the root
 * and all its descendants; that event, like geometry, visibility, enabling and child changes,
 * schedules a single deferred publish. A publish walks the widget tree, turns markers and the
 * regions reported by touch content widgets into frames in root coordinates, and hands them to the
 * registry under the surface's id. The overlay, a child that ignores input and is kept raised,
 * repaints from the gesture machine's feedback whenever it changes.
 */
#include "touch/ui/TouchSurface.h"

#include "model/ui/ThemeColors.h"
#include "touch/GestureMachine.h"
#include "touch/TouchSurfaceRegistry.h"
#include "touch/ui/QtTouchDesktop.h"
#include "touch/ui/TouchContentWidget.h"

#include <QCoreApplication>
#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace tavlora {

namespace {

// Tells the surface around a widget that its tap target changed.
QEvent::Type touchTargetChangedEvent()
{
    // Registered once, on first use, so every caller shares the same event type.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// What `directTouch` and `touchMovableWidget` leave on a widget.
class TouchTargetMarker final : public QObject {
public:
    explicit TouchTargetMarker(QWidget *widget) : QObject(widget) {}

    QString id;
    bool enabled = true;
    std::optional<WidgetKind> dragItem;
    std::function<void()> action;
};

// Returns the first marker child found; markWidget keeps markers to one per widget.
TouchTargetMarker *markerOf(const QWidget *widget)
{
    for (QObject *child : widget->children()) {
        if (auto *marker = dynamic_cast<TouchTargetMarker *>(child))
            return marker;
    }
    return nullptr;
}

TouchTargetMarker &markWidget(QWidget *widget)
{
    // An existing marker is reused, so marking a widget again overwrites its fields rather than
    // adding a second region.
    TouchTargetMarker *marker = markerOf(widget);
    if (!marker)
        marker = new TouchTargetMarker(widget);
    // The event is posted rather than sent, so the surface's filter handles it after the caller
    // has filled in the fields.
    QCoreApplication::postEvent(widget, new QEvent(touchTargetChangedEvent()));
    return *marker;
}

// Walks depth first: each widget's own region comes first, then its content's regions, then its
// descendants'.
void gather(const QWidget *root, const QWidget *widget, const QWidget *skip, QList<TouchRegion> &regions)
{
    for (QObject *child : widget->children()) {
        if (!child->isWidgetType())
            continue;
        auto *w = static_cast<const QWidget *>(child);
        // The overlay, separate windows and widgets hidden relative to the root are skipped
        // together with everything below them.
        if (w == skip || w->isWindow() || !w->isVisibleTo(root))
            continue;
        const QPointF origin = w->mapTo(root, QPoint(0, 0));
        if (const TouchTargetMarker *marker = markerOf(w)) {
            TouchRegion region;
            region.id = marker->id;
            region.frame = QRectF(origin, QSizeF(w->size()));
            // A region is enabled only while both the marker flag and the widget (whose enabled
            // state includes its parents') allow it.
            region.enabled = marker->enabled && w->isEnabled();
            region.dragItem = marker->dragItem;
            region.action = marker->action;
            regions.append(region);
        }
        if (auto *content = qobject_cast<const TouchContentWidget *>(w)) {
            // The content measures its controls in its own pixels, drawn zoomed.
            const double zoom = content->contentZoom();
            for (TouchRegion region : content->touchRegions()) {
                const QRectF f = region.frame;
                // Example: a control at (10, 20) sized 30x15 in content pixels, with zoom 1.5, in
                // a widget placed at (100, 50) in the root, becomes (115, 80) sized 45x22.5.
                region.frame = QRectF(origin + f.topLeft() * zoom, f.size() * zoom);
                regions.append(region);
            }
        }
        gather(root, w, skip, regions);
    }
}

} // namespace

void directTouch(QWidget *widget, const QString &id, std::function<void()> action, bool enabled)
{
    TouchTargetMarker &marker = markWidget(widget);
    marker.id = id;
    marker.enabled = enabled;
    // A plain tap target carries no drag item, which clears one left by an earlier
    // touchMovableWidget.
    marker.dragItem.reset();
    marker.action = std::move(action);
}

void touchMovableWidget(QWidget *widget, const WidgetKind &kind)
{
    TouchTargetMarker &marker = markWidget(widget);
    // The id comes from widgetRegionID, and the region is given an action that does nothing.
    marker.id = widgetRegionID(kind);
    marker.enabled = true;
    marker.dragItem = kind;
    marker.action = [] {};
}

TouchFeedbackOverlay::TouchFeedbackOverlay(QUuid surface, std::function<QColor()> accent, QWidget *parent)
    : QWidget(parent), m_surface(surface), m_accent(std::move(accent))
{
    setObjectName(QStringLiteral("touchFeedback"));
    // The overlay takes no mouse input and paints no background of its own, so only the feedback
    // shapes cover the root.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TouchFeedbackOverlay::setFeedback(const std::optional<TouchFeedback> &feedback)
{
    // An unchanged value skips the repaint.
    if (feedback == m_feedback)
        return;
    m_feedback = feedback;
    update();
}

std::optional<TouchFeedback> TouchFeedbackOverlay::shownFeedback() const
{
    // Feedback for another surface is stored but not drawn.
    if (m_feedback && m_feedback->surface == m_surface)
        return m_feedback;
    return std::nullopt;
}

void TouchFeedbackOverlay::paintEvent(QPaintEvent *)
{
    const auto feedback = shownFeedback();
    if (!feedback)
        return;
    // Without an accent source the feedback is drawn in white.
    const QColor accent = m_accent ? m_accent() : QColor(Qt::white);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    if (feedback->frame) {
        QColor fill = accent;
        // The tapped frame gets a faint fill and a stronger 2 px outline, with corners of radius
        // 12.
        fill.setAlphaF(0.13f);
        QColor line = accent;
        line.setAlphaF(0.7f);
        painter.setPen(QPen(line, 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(*feedback->frame, 12, 12);
    }
    if (feedback->dropFrame) {
        QPen pen(accent, 3, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({8.0 / 3, 5.0 / 3});   // in pen widths: 8 on, 5 off
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(*feedback->dropFrame, 22, 22);
    }
    if (feedback->dragLabel) {
        QFont font = this->font();
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        const QString text = QStringLiteral("\u270B ") + *feedback->dragLabel;
        const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
        // The label box is the text plus 16 px of padding on each side, placed at dragLabelOrigin
        // of the touch point, with its ends rounded to half its height.
        const QRectF box(dragLabelOrigin(feedback->point), textSize + QSizeF(32, 32));
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, accent);
        painter.setPen(VornTheme::qColor(VornTheme::background));
        painter.drawText(box, Qt::AlignCenter, text);
    }
}

TouchSurface::TouchSurface(QWidget *root, bool isDashboard, TouchSurfaceRegistry &registry,
                           GestureMachine &gestures, std::function<QColor()> accent)
    : QObject(root)
    , m_root(root)
    , m_isDashboard(isDashboard)
    , m_registry(&registry)
    , m_gestures(&gestures)
    , m_view(std::make_shared<QtSurfaceView>(root))
{
    // The overlay covers the whole root and is raised above the widgets already there; the event
    // filter keeps it sized and on top afterwards.
    m_overlay = new TouchFeedbackOverlay(m_id, std::move(accent), root);
    m_overlay->setGeometry(root->rect());
    m_overlay->show();
    m_overlay->raise();
    // The connection ends with the overlay, and the guards cover the gesture machine being
    // destroyed first.
    connect(&gestures, &GestureMachine::feedbackChanged, m_overlay, [this] {
        if (m_overlay && m_gestures)
            m_overlay->setFeedback(m_gestures->feedback());
    });

    // Watching starts before attaching so that later changes are caught; the first publish happens
    // at once rather than deferred.
    watch(root);
    registry.attachSurface(m_id, m_view, isDashboard);
    publishRegions();
}

TouchSurface::~TouchSurface()
{
    // A registry that is already gone is not touched.
    if (m_registry)
        m_registry->removeSurface(m_id);
}

QList<TouchRegion> TouchSurface::gatherRegions() const
{
    QList<TouchRegion> regions;
    if (m_root)
        gather(m_root, m_root, m_overlay, regions);
    return regions;
}

void TouchSurface::publishRegions()
{
    // Cleared on every publish, immediate or deferred, so the next change schedules a new one.
    m_publishPending = false;
    if (m_registry && m_root)
        m_registry->updateRegions(gatherRegions(), m_id);
}

void TouchSurface::schedulePublish()
{
    // Any number of changes in one turn collapse into one publish on the next event-loop pass.
    if (m_publishPending)
        return;
    m_publishPending = true;
    QTimer::singleShot(0, this, &TouchSurface::publishRegions);
}

void TouchSurface::watch(QWidget *widget)
{
    // The overlay is never watched, so its own raise and resize events do not schedule publishes.
    if (widget == m_overlay)
        return;
    // Installing the same filter again does not double it, and UniqueConnection guards the signal,
    // so watching a widget twice does no harm.
    widget->installEventFilter(this);
    if (auto *content = qobject_cast<TouchContentWidget *>(widget))
        connect(content, &TouchContentWidget::touchRegionsChanged, this, &TouchSurface::schedulePublish,
                Qt::UniqueConnection);
    // Recurses so every existing descendant is filtered; widgets added later arrive through
    // ChildAdded.
    for (QObject *child : widget->children()) {
        if (child->isWidgetType())
            watch(static_cast<QWidget *>(child));
    }
}

bool TouchSurface::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // A child is added from inside its base constructor, before it is
        // what it will be (a web widget among them): it is looked at again
        // once polished, which is before it first shows.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
            watch(static_cast<QWidget *>(child));
        // A new child of the root would sit above the overlay, so the overlay is raised again.
        if (watched == m_root && m_overlay)
            m_overlay->raise();
        schedulePublish();
        break;
    case QEvent::ZOrderChange:
        // Whatever the root raises, the feedback stays on top.
        if (watched != m_overlay && m_overlay && watched->parent() == m_root)
            m_overlay->raise();
        schedulePublish();
        break;
    case QEvent::Resize:
        // The overlay follows the root's size.
        if (watched == m_root && m_overlay)
            m_overlay->setGeometry(m_root->rect());
        schedulePublish();
        break;
    case QEvent::ParentChange:
        // A reparented root may now be in another window, so the surface is attached again under
        // the same id.
        if (watched == m_root && m_registry)
            m_registry->attachSurface(m_id, m_view, m_isDashboard);
        schedulePublish();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ChildRemoved:
    case QEvent::EnabledChange:
        schedulePublish();
        break;
    default:
        // Marker changes from directTouch and touchMovableWidget arrive here.
        if (event->type() == touchTargetChangedEvent())
            schedulePublish();
        break;
    }
    // Events are never consumed here.
    return QObject::eventFilter(watched, event);
}

} // namespace tavlora
