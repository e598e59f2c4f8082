/*
 * Keeps up to m_limit hidden views under one holder widget, in an oldest-first list: keep files a
 * view and evicts from the front, take removes a view by identity, and release detaches a view and
 * schedules its deletion.
 */
#include "dashboard/ui/WidgetViewCache.h"

#include <algorithm>

namespace tavlora {

WidgetViewCache::WidgetViewCache(int limit, QWidget *window) : m_limit(std::max(0, limit))
{
    m_holder.setObjectName(QStringLiteral("keptWidgetViews"));
    if (window) {
        m_holder.hide();
        m_holder.setParent(window);
        m_holder.setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// The holder deletes the views still kept.
WidgetViewCache::~WidgetViewCache() = default;

void WidgetViewCache::keep(const QString &identity, QWidget *view)
{
    if (!view)
        return;
    // Taking the identity first means no identity is ever listed twice; handing in the view
    // already kept under it does not delete it.
    if (QWidget *previous = take(identity); previous && previous != view)
        release(previous);
    view->hide();
    view->setParent(&m_holder);
    m_views.append({identity, view});
    // With a limit of 0, the view just kept is released at once.
    while (m_views.size() > m_limit)
        release(m_views.takeFirst().second);
}

QWidget *WidgetViewCache::take(const QString &identity)
{
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        if (m_views[i].first == identity) {
            QWidget *view = m_views.takeAt(i).second;
            if (view)
                return view;
            // A null entry is a view deleted elsewhere; it is dropped and the index stepped back
            // so the next entry is not skipped.
            --i;
        }
    }
    return nullptr;
}

void WidgetViewCache::clear()
{
    while (!m_views.isEmpty())
        release(m_views.takeFirst().second);
}

void WidgetViewCache::release(QWidget *view)
{
    if (!view)
        return;
    view->setParent(nullptr);
    view->deleteLater();
}

} // namespace tavlora
