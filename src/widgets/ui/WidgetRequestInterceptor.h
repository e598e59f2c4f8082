#pragma once

#include "widgets/WidgetRequestPolicy.h"

#include <QSet>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

namespace tavlora {

// Every request of one widget's profile passes here, from documents,
// workers, prefetches, beacons, favicons and navigations alike: what the
// manifest does not allow is blocked before it leaves, whatever policy the
// requesting context has or lacks. Service worker scripts are never
// fetched. Each refused origin is logged once.
//
// Install one per widget profile with setUrlRequestInterceptor; Qt calls it
// on the main thread.
class WidgetRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    WidgetRequestInterceptor(const WidgetManifest &manifest, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // From now on every request is blocked: the widget is being taken down
    // and its page and workers may still be running.
    void refuseAll() { m_refusingAll = true; }

Q_SIGNALS:
    void requestBlocked(const QUrl &url);

private:
    QString m_widgetID;
    WidgetRequestPolicy m_policy;
    QSet<QString> m_loggedOrigins;
    bool m_refusingAll = false;
    bool m_network = false;   // lets the gate's pass check through
};

} // namespace tavlora
