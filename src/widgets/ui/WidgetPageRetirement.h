#pragma once

#include <QObject>
#include <QTimer>

class QWebEnginePage;
class QWebEngineProfile;

namespace tavlora {

class WidgetRequestInterceptor;

// Takes a widget's page down before the profile whose request interceptor
// guards it: the engine lets requests through unchecked once a profile or
// its interceptor is gone, and a page's workers (and requests already on
// their way) outlive the page object. So the interceptor refuses everything
// first, the page is deleted, and the profile only once the page's renderer
// process has ended (or after `limitMs`).
//
// Lives as a child of the application object until it is done, so that
// quitting can wait for it (waitForRetiredWidgetPages).
class WidgetPageRetirement : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultLimitMs = 5'000;

    // Deletes the page now; takes the profile (which must have no parent).
    // The interceptor is the profile's.
    static void retire(QWebEnginePage *page, QWebEngineProfile *profile, WidgetRequestInterceptor *interceptor,
                       int limitMs = defaultLimitMs);

    // Deletes the profile.
    ~WidgetPageRetirement() override;

private:
    WidgetPageRetirement(qint64 renderer, QWebEngineProfile *profile, int limitMs);
    void check();

    qint64 m_renderer;
    QWebEngineProfile *m_profile;
    QTimer m_poll;
    QTimer m_limit;
};

// Runs events until every retired page's profile is gone, at most
// `limitMs`: for quitting, after the dashboard's views are deleted.
void waitForRetiredWidgetPages(int limitMs = WidgetPageRetirement::defaultLimitMs + 1'000);

} // namespace tavlora
