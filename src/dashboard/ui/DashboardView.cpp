#include "dashboard/ui/DashboardView.h"

#include "app/VornStore.h"
#include "dashboard/DashboardGeometry.h"
#include "dashboard/PageIndicatorTimer.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "dashboard/ui/WidgetViewCache.h"
#include "dashboard/ui/WidgetViewFactory.h"
#include "model/ui/ThemeColors.h"
#include "touch/DirectTouchController.h"
#include "touch/ui/TouchSurface.h"
#include "widgets/WidgetRegistry.h"

#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlora {

namespace {

// Moves a frame with its position and its size each on their own: interpolated
// corner by corner, a frame that only slides would change its size by a
// pixel now and then as the corners round apart, and a web view drops its
// picture at every change of size.
class FrameAnimation final : public QPropertyAnimation {
public:
    using QPropertyAnimation::QPropertyAnimation;

protected:
    QVariant interpolated(const QVariant &from, const QVariant &to, qreal progress) const override
    {
        const QRect start = from.toRect();
        const QRect end = to.toRect();
        const auto along = [progress](int a, int b) { return a + int(std::lround((b - a) * progress)); };
        return QRect(along(start.x(), end.x()), along(start.y(), end.y()), along(start.width(), end.width()),
                     along(start.height(), end.height()));
    }
};

// The translucent dark backdrop that stands in for the ultra-thin material.
const QColor materialColour(28, 31, 33, 200);
// Toasts sit on widgets of any colour: opaque, so nothing shows through the text.
const QColor toastColour(28, 31, 33);

Qt::Orientation qtOrientation(LayoutOrientation orientation)
{
    return orientation == LayoutOrientation::vertical ? Qt::Vertical : Qt::Horizontal;
}

// The preferences the dashboard shows: everything but the note and the
// widgets' storage, which only reach web pages through their pushes. A
// copy shares its data, so this costs nothing however long the note is.
Preferences shownPreferences(Preferences preferences)
{
    preferences.note.clear();
    preferences.widgetStorage.clear();
    return preferences;
}

// The platform's standard ease-out and ease-in-out curves.
QEasingCurve cubicBezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

QEasingCurve easeOut()
{
    return cubicBezier(QPointF(0, 0), QPointF(0.58, 1));
}

QEasingCurve easeInOut()
{
    return cubicBezier(QPointF(0.42, 0), QPointF(0.58, 1));
}

// A capsule; taller boxes (wrapped text) keep the corners of a one-line one.
void fillCapsule(QPainter &painter, const QRectF &box, const QColor &colour = materialColour,
                 double maxRadius = 1e9)
{
    const double radius = std::min(box.height() / 2, maxRadius);
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    painter.fillPath(capsule, colour);
}

// The page dots in their capsule; fades with its `opacity` property.
class PageIndicatorView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    explicit PageIndicatorView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pageIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);   // never takes hits
        m_animation = new QPropertyAnimation(this, "opacity", this);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        hide();
    }

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        showWhenVisible();
        update();
    }

    void setPages(const QList<double> &opacities, const QString &label)
    {
        m_dots = opacities;
        setAccessibleName(label);
        showWhenVisible();
        update();
    }

    void animateTo(bool shown, int durationMs)
    {
        m_animation->stop();
        m_animation->setDuration(durationMs);
        m_animation->setStartValue(m_opacity);
        m_animation->setEndValue(shown ? 1.0 : 0.0);
        m_animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_opacity <= 0 || m_dots.isEmpty())
            return;
        using M = PageIndicatorMetrics;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        fillCapsule(painter, QRectF(rect()));
        for (int i = 0; i < m_dots.size(); ++i) {
            QColor white(Qt::white);
            white.setAlphaF(m_dots[i]);
            const QPointF centre(M::paddingLeftRight + i * (M::dotDiameter + M::dotSpacing) + M::dotDiameter / 2,
                                 height() / 2.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(white);
            painter.drawEllipse(centre, M::dotDiameter / 2, M::dotDiameter / 2);
        }
    }

private:
    // The capsule is never on screen without its dots: it is a widget only
    // while it has dots and is not faded out, so nothing of it is left over
    // the page (and it is hidden from accessibility) once it fades.
    void showWhenVisible()
    {
        const bool visible = m_opacity > 0 && !m_dots.isEmpty();
        if (visible == isHidden())
            setVisible(visible);
    }

    QList<double> m_dots;
    double m_opacity = 0;
    QPropertyAnimation *m_animation = nullptr;
};

// The store's toast: its text verbatim in a capsule.
class ToastView final : public QWidget {
    static constexpr int textFlags = Qt::AlignCenter | Qt::TextWordWrap;

public:
    explicit ToastView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f;
        f.setPixelSize(ToastMetrics::fontPointSize);   // window points are pixels here
        f.setWeight(QFont::Medium);
        setFont(f);
    }

    QString text() const { return m_text; }
    void setText(const QString &text, const QColor &colour)
    {
        m_text = text;
        m_colour = colour;
        setAccessibleName(text);
        update();
    }
    // The text's size when it wraps at word boundaries within maxWidth.
    QSizeF textSize(double maxWidth) const
    {
        const QRectF bounds = QFontMetricsF(font()).boundingRect(QRectF(0, 0, maxWidth, 1e6), textFlags, m_text);
        return {std::min(std::ceil(bounds.width()), maxWidth), std::ceil(bounds.height())};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double oneLine = QFontMetricsF(font()).height() + 2 * ToastMetrics::padding;
        fillCapsule(painter, QRectF(rect()), toastColour, oneLine / 2);
        painter.setPen(m_colour);
        const double p = ToastMetrics::padding;
        painter.drawText(QRectF(rect()).adjusted(p, p, -p, -p), textFlags, m_text);
    }

private:
    QString m_text;
    QColor m_colour;
};

// The page that was on screen, as a picture, while the next one draws.
class PageCover final : public QWidget {
public:
    explicit PageCover(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pageCover"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void setPicture(const QPixmap &picture)
    {
        m_picture = picture;
        update();
    }
    void clear() { m_picture = QPixmap(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

DashboardView::DashboardView(VornStore &store, WidgetViewFactory &factory, Scheduler &scheduler,
                             DirectTouchController *touch, QWidget *parent)
    : QWidget(parent), m_store(store), m_factory(factory), m_scheduler(scheduler),
      m_viewCache(std::make_unique<WidgetViewCache>(WidgetViewCache::defaultLimit, this)), m_touch(touch)
{
    setObjectName(QStringLiteral("dashboard"));
    m_motion = new QParallelAnimationGroup(this);

    setAttribute(Qt::WA_OpaquePaintEvent);
    m_indicatorTimer = new PageIndicatorTimer(scheduler, this);
    auto *indicator = new PageIndicatorView(this);
    m_pageIndicator = indicator;
    m_toast = new ToastView(this);
    m_toast->hide();
    m_pageCover = new PageCover(this);
    m_deferredViews = new QTimer(this);
    m_deferredViews->setSingleShot(true);
    connect(m_deferredViews, &QTimer::timeout, this, &DashboardView::makeNextDeferredView);

    connect(m_indicatorTimer, &PageIndicatorTimer::visibleChanged, this, [this, indicator](bool shown, int ms) {
        indicator->animateTo(shown, ms);
    });
    connect(&m_store, &VornStore::preferencesChanged, this,
            [this, shown = shownPreferences(m_store.preferences())]() mutable {
        Preferences now = shownPreferences(m_store.preferences());
        if (now == shown)
            return;   // a widget's own data: nothing on the dashboard moves
        shown = std::move(now);
        relayout(changeSince(m_store.preferences()));
        m_indicatorTimer->update(indicatorTrigger());
    });
    connect(&m_store, &VornStore::toastChanged, this, &DashboardView::refreshOverlays);
    // Row widths follow the packages' preferred widths.
    connect(&m_store.widgets(), &WidgetRegistry::packagesChanged, this, [this] { relayout(); });
    // Kept views belong to the packages as they were.
    connect(&m_store.widgets(), &WidgetRegistry::revisionChanged, this, [this] { m_viewCache->clear(); });
    if (m_touch) {
        connect(m_touch, &DirectTouchController::pageIndicatorRevisionChanged, this,
                [this] { m_indicatorTimer->update(indicatorTrigger()); });
    }
    relayout();
}

DashboardView::~DashboardView()
{
    cancelRevealDeadlines();
    // The containers' views go before the cache they may be handed to.
    qDeleteAll(findChildren<WidgetContainerView *>(Qt::FindDirectChildrenOnly));
}

QList<WidgetContainerView *> DashboardView::containers() const
{
    QList<WidgetContainerView *> list;
    for (const QString &id : m_order)
        list.append(m_containers.value(id));
    return list;
}

bool DashboardView::pageIndicatorShown() const
{
    return m_indicatorTimer->visible();
}

double DashboardView::scale() const
{
    return canvasScale(QSizeF(size()), canvasSize(qtOrientation(m_store.preferences().orientation)));
}

QRectF DashboardView::canvasRect() const
{
    return canvasRectInWindow(QSizeF(size()), canvasSize(qtOrientation(m_store.preferences().orientation)));
}

QString DashboardView::indicatorTrigger() const
{
    const int revision = m_touch ? m_touch->pageIndicatorRevision() : 0;
    return PageIndicatorTimer::triggerID(quint64(std::max(revision, 0)), m_store.preferences().board);
}

DashboardView::Motion DashboardView::pageChangeMotion(qint64 waitedMs)
{
    constexpr qint64 slideMs = 200;
    return {int(std::clamp(slideMs - waitedMs, qint64(shortestPageSlideMs), slideMs)), easeOut()};
}

DashboardView::Motion DashboardView::swapMotion()
{
    return {200, easeInOut()};
}

DashboardView::Motion DashboardView::committedLayoutMotion()
{
    return {180, easeInOut()};
}

DashboardView::Change DashboardView::changeSince(const Preferences &preferences) const
{
    if (!m_shownBoard || preferences.orientation != m_shownOrientation)
        return Change::none;
    if (preferences.board != *m_shownBoard)
        return Change::page;
    // The same frames holding the same widgets in other places: a swap.
    QList<QRect> framesBefore, framesNow;
    QStringList widgetsBefore, widgetsNow;
    for (const auto &[frame, widget] : m_shownSections) {
        framesBefore << frame;
        widgetsBefore << widget.rawValue;
    }
    const Qt::Orientation orientation = qtOrientation(preferences.orientation);
    for (const WidgetSection &section : m_store.layout(preferences.board).sections) {
        if (!section.widget)
            continue;
        framesNow << widgetFrameOnCanvas(QRectF(section.x, section.y, section.width, section.height), orientation)
                         .toAlignedRect();
        widgetsNow << section.widget->rawValue;
    }
    if (widgetsBefore == widgetsNow || framesBefore != framesNow)
        return Change::none;
    std::sort(widgetsBefore.begin(), widgetsBefore.end());
    std::sort(widgetsNow.begin(), widgetsNow.end());
    return widgetsBefore == widgetsNow ? Change::swap : Change::none;
}

void DashboardView::relayout()
{
    relayout(Change::none);
}

void DashboardView::relayout(Change change)
{
    // A change during a movement starts from where that movement ends.
    finishMotion();
    // The page on screen stays until the next one has drawn; any other
    // change shows a waiting page at once.
    if (change == Change::page)
        m_pageAskedAtMs = m_store.clock().uptimeMs();
    if (change == Change::page && isVisible())
        coverWithShownPage();
    else
        reveal(false);

    const Preferences &preferences = m_store.preferences();
    const Qt::Orientation orientation = qtOrientation(preferences.orientation);
    const QRectF canvas = canvasRect();
    const double s = scale();

    QHash<WidgetContainerView *, QRect> from;
    QHash<QString, WidgetContainerView *> kept;
    QStringList order;
    QList<QPair<QRect, WidgetKind>> shown;
    for (const WidgetSection &section : m_store.layout(preferences.board).sections) {
        if (!section.widget)
            continue;   // the background shows through
        // Containers follow their widget, so a moved widget keeps its view.
        QString key = section.widget->rawValue;
        if (kept.contains(key))
            key += QLatin1Char('\n') + section.id;
        WidgetContainerView *container = m_containers.take(key);
        const bool made = !container;
        if (container) {
            from.insert(container, container->geometry());
        } else {
            // Before the window first shows, slow views wait: the window
            // shows at once with plain tiles, then gets its views one by one.
            const bool defer = m_factory.makesViewsSlowly() && !isVisible();
            container = new WidgetContainerView(m_store, m_factory, *section.widget, this, m_viewCache.get(), defer);
            connect(container, &WidgetContainerView::presented, this, &DashboardView::revealWhenPresented);
        }
        container->setWidget(*section.widget);
        touchMovableWidget(container, *section.widget);
        container->setScale(s);
        container->refreshColours();
        const QRectF frame = widgetFrameOnCanvas(QRectF(section.x, section.y, section.width, section.height),
                                                 orientation);
        shown.append({frame.toAlignedRect(), *section.widget});
        container->setGeometry(widgetRectInWindow(frame, canvas, s));
        // Shown only once placed: a kept view laid out at a new container's
        // first size drops its picture and waits for the engine to draw again.
        if (made)
            container->show();
        container->raise();   // later sections above earlier ones
        kept.insert(key, container);
        order.append(key);
    }
    for (WidgetContainerView *gone : std::as_const(m_containers)) {
        gone->releaseContent();
        gone->deleteLater();   // may be inside its own drag
    }
    if (change == Change::page) {
        // The new page comes in from the side it lies on, a short way: web
        // views shown wholly outside the window may never draw their frame.
        const QList<Board> pages = m_store.pages();
        const int step = pages.indexOf(preferences.board) < pages.indexOf(*m_shownBoard) ? -1 : 1;
        from.clear();
        for (WidgetContainerView *container : std::as_const(kept))
            from.insert(container, container->geometry().translated(step * width() / 8, 0));
        m_slideFrom = from;
    } else if (change == Change::swap) {
        startMotion(swapMotion(), from);
    }
    // The store writes one change in several steps: the frames before the
    // first step that moved anything are the ones a commit starts from.
    bool moved = !m_containers.isEmpty() || kept.size() != from.size();
    for (auto it = from.cbegin(); it != from.cend() && !moved; ++it)
        moved = it.value() != it.key()->geometry();
    if (change != Change::none)
        m_framesBefore.clear();
    else if (moved)
        m_framesBefore = from;
    m_containers = kept;
    m_order = order;
    m_shownBoard = preferences.board;
    m_shownOrientation = preferences.orientation;
    m_shownSections = shown;
    if (m_pageCover->isVisible())
        m_pageCover->raise();
    refreshOverlays();
    update();
    if (change == Change::page)
        revealWhenPresented();
}

bool DashboardView::waitingForPage() const
{
    return m_pageCover->isVisible();
}

void DashboardView::coverWithShownPage()
{
    if (m_pageCover->isVisible())
        return;   // still waiting: the page on screen is the one covering
    QPixmap picture(size() * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(VornTheme::qColor(VornTheme::background));
    for (WidgetContainerView *container : std::as_const(m_containers))
        container->render(&picture, container->pos(), QRegion(), QWidget::DrawChildren);
    auto *cover = static_cast<PageCover *>(m_pageCover);
    cover->setPicture(picture);
    cover->setGeometry(rect());
    cover->show();
    cover->raise();
    if (m_revealDeadline)
        m_scheduler.cancel(*m_revealDeadline);
    m_revealDeadline = m_scheduler.schedule(pageChangeWaitMs, [this] {
        m_revealDeadline.reset();
        reveal(true);
    });
}

void DashboardView::revealWhenPresented()
{
    if (!m_pageCover->isVisible()) {
        if (!m_slideFrom.isEmpty())
            reveal(true);   // nothing to wait for
        return;
    }
    qsizetype waiting = 0;
    for (WidgetContainerView *container : std::as_const(m_containers)) {
        if (!container->contentPresented())
            ++waiting;
    }
    if (waiting == 0)
        reveal(true);
    else if (waiting < m_containers.size())
        revealSoon();
}

void DashboardView::revealSoon()
{
    if (m_slowWidgetDeadline)
        return;
    m_slowWidgetDeadline = m_scheduler.schedule(slowWidgetWaitMs, [this] {
        m_slowWidgetDeadline.reset();
        reveal(true);
    });
}

void DashboardView::cancelRevealDeadlines()
{
    for (std::optional<Scheduler::TaskId> *deadline : {&m_revealDeadline, &m_slowWidgetDeadline}) {
        if (*deadline)
            m_scheduler.cancel(**deadline);
        deadline->reset();
    }
}

void DashboardView::reveal(bool slide)
{
    cancelRevealDeadlines();
    const QHash<WidgetContainerView *, QRect> from = std::exchange(m_slideFrom, {});
    if (slide && !from.isEmpty())
        startMotion(pageChangeMotion(m_store.clock().uptimeMs() - m_pageAskedAtMs), from);
    if (m_pageCover->isVisible()) {
        m_pageCover->hide();
        static_cast<PageCover *>(m_pageCover)->clear();
    }
}

void DashboardView::animateCommittedLayout(Board board)
{
    if (board != m_store.preferences().board || m_framesBefore.isEmpty())
        return;
    QHash<WidgetContainerView *, QRect> from = std::exchange(m_framesBefore, {});
    const QList<WidgetContainerView *> shown = m_containers.values();
    from.removeIf([&](auto it) { return !shown.contains(it.key()); });
    startMotion(committedLayoutMotion(), from);
}

void DashboardView::startMotion(const Motion &motion, const QHash<WidgetContainerView *, QRect> &from)
{
    m_motion->stop();
    m_motion->clear();
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        WidgetContainerView *container = it.key();
        const QRect end = container->geometry();
        if (it.value() == end)
            continue;
        auto *animation = new FrameAnimation(container, "geometry", m_motion);
        animation->setDuration(motion.durationMs);
        animation->setEasingCurve(motion.curve);
        animation->setStartValue(it.value());
        animation->setEndValue(end);
        container->setGeometry(it.value());
    }
    if (m_motion->animationCount() > 0)
        m_motion->start();
}

void DashboardView::finishMotion()
{
    if (m_motion->state() == QAbstractAnimation::Stopped)
        return;
    m_motion->setCurrentTime(m_motion->totalDuration());   // every container at its end
    m_motion->stop();
}

void DashboardView::refreshOverlays()
{
    const Preferences &preferences = m_store.preferences();
    const QList<Board> pages = m_store.pages();
    auto *indicator = static_cast<PageIndicatorView *>(m_pageIndicator);
    indicator->setPages(pageDotOpacities(pages, preferences.board),
                        pageIndicatorLabel(preferences.board, int(pages.size())));
    indicator->setGeometry(pageIndicatorFrame(QSizeF(size()), int(pages.size())).toAlignedRect());
    indicator->raise();

    auto *toast = static_cast<ToastView *>(m_toast);
    if (const auto &text = m_store.toast()) {
        toast->setText(*text, VornTheme::qColor(preferences.primaryHex()));
        const QSizeF window(size());
        toast->setGeometry(toastFrame(window, toast->textSize(toastTextWidth(window))).toAlignedRect());
        toast->show();
        toast->raise();   // above the dots
    } else {
        toast->hide();
    }
}

void DashboardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), VornTheme::qColor(VornTheme::background));
}

void DashboardView::resizeEvent(QResizeEvent *)
{
    relayout();
}


void DashboardView::showEvent(QShowEvent *)
{
    m_indicatorTimer->appear(indicatorTrigger());
    m_deferredViews->start(0);
}

void DashboardView::makeNextDeferredView()
{
    if (!isVisible())
        return;   // showing again starts over
    const QWindow *shownIn = window()->windowHandle();
    if (!shownIn || !shownIn->isExposed()) {
        m_deferredViews->start(20);   // the window has not drawn yet
        return;
    }
    for (const QString &key : std::as_const(m_order)) {
        WidgetContainerView *container = m_containers.value(key);
        if (container && container->contentDeferred()) {
            container->makeDeferredContent();
            m_deferredViews->start(0);   // the next one after events (and paints) ran
            return;
        }
    }
}

void DashboardView::hideEvent(QHideEvent *)
{
    m_indicatorTimer->disappear();
}

} // namespace tavlora

#include "DashboardView.moc"
