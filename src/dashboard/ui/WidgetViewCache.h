#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tavlora {

// Widget views of pages shown before, kept alive (hidden, so their pages
// are paused) so that a page shown again appears at once with its state.
// At most `limit` views are kept; the one hidden longest ago goes first.
class WidgetViewCache {
public:
    static constexpr int defaultLimit = 16;

    // With a `window`, the kept views wait hidden inside it: a view that
    // changes windows has its drawing set up anew, which costs its next
    // showing a frame from scratch.
    explicit WidgetViewCache(int limit = defaultLimit, QWidget *window = nullptr);
    ~WidgetViewCache();

    // Hides the view and keeps it under its identity, replacing a view kept
    // under the same identity.
    void keep(const QString &identity, QWidget *view);
    // The view kept under this identity, no longer kept; nullptr when none.
    QWidget *take(const QString &identity);
    // Releases every kept view (the packages changed).
    void clear();

    int size() const { return int(m_views.size()); }

private:
    void release(QWidget *view);

    int m_limit;
    QWidget m_holder;   // hidden: the parent of the kept views
    QList<QPair<QString, QPointer<QWidget>>> m_views;   // least recently kept first
};

} // namespace tavlora
