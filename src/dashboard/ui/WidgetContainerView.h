#pragma once

#include "model/Models.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QDrag;
class QMouseEvent;

namespace tavlora {

class VornStore;
class WidgetViewCache;
class WidgetViewFactory;

// One occupied section of the dashboard page: the widget's view (or the
// placeholder for a package that is not installed) with an accent outline
// while a drop hovers, a drag source of "vorn-widget:" items, a drop target
// for widget and package items, and the "Move left" / "Move right"
// accessibility actions.
class WidgetContainerView : public QWidget {
    Q_OBJECT

public:
    // `cache`, when given, keeps the views this container lets go of and
    // gives them back when their widget shows again. With `deferContent`
    // a new view is made only when makeDeferredContent() is called; a plain
    // tile stands in for it until then.
    WidgetContainerView(VornStore &store, WidgetViewFactory &factory, const WidgetKind &widget,
                        QWidget *parent = nullptr, WidgetViewCache *cache = nullptr, bool deferContent = false);

    bool contentDeferred() const { return m_contentDeferred; }
    void makeDeferredContent();

    // Hands the widget's view to the cache before the container goes.
    void releaseContent();

    const WidgetKind &widget() const { return m_widget; }
    void setWidget(const WidgetKind &widget);
    double scale() const { return m_scale; }
    void setScale(double scale);
    // The primary and accent colours changed in the preferences.
    void refreshColours();

    bool targeted() const { return m_targeted; }
    bool showsPlaceholder() const;
    // The content shows its picture (a web page can take a while to draw).
    bool contentPresented() const;
    QWidget *content() const { return m_content; }

    // Swaps the widget with its neighbour `offset` places away in the page's
    // widget order.
    void move(int offset);
    // What a drop of this text does (also the end of a pointer drop).
    void handleDroppedText(const QString &text);

    static void installAccessibility();

Q_SIGNALS:
    // contentPresented() became true.
    void presented();

public:

    // A mouse press held this long over the widget's page, then moved,
    // drags the widget; quicker moves stay the page's (text selection).
    static constexpr qint64 mouseHoldMs = 550;
    // Runs a pointer drag; tests replace it (the default runs it modally).
    void setDragRunner(std::function<void(QDrag *)> runner) { m_dragRunner = std::move(runner); }
    // A mouse event on the content's own widgets, before they get it; true
    // when the container took it for a drag.
    bool watchContentMouse(QWidget *target, QMouseEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rebuildContent();
    void setTargeted(bool targeted);
    void layoutChildren();
    void startPointerDrag();

    VornStore &m_store;
    WidgetViewFactory &m_factory;
    WidgetViewCache *m_cache = nullptr;
    WidgetKind m_widget;
    double m_scale = 1;
    bool m_targeted = false;
    bool m_contentDeferred = false;
    QString m_identity;
    int m_identityRevision = 0;   // the registry's, when the content was made
    QPointer<QWidget> m_content;
    QMetaObject::Connection m_presentedWatch;
    QWidget *m_outline = nullptr;
    std::optional<QPoint> m_pressPosition;
    struct ContentPress {
        QPointer<QWidget> target;
        QPoint globalPosition;
        quint64 time = 0;
    };
    std::optional<ContentPress> m_contentPress;
    std::function<void(QDrag *)> m_dragRunner;
};

} // namespace tavlora
