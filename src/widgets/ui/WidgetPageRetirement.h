#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;

namespace tavlora {

class WidgetRequestInterceptor;

// Takes a widget's page down before the profile whose request interceptor
// guards it: the engine lets requests through unchecked once a profile or
// its interceptor is gone, and a page's workers (and requests already on
// their way) outlive the page object. So the interceptor refuses everything
// first, the page's renderer process is ended, and only once the engine has
// seen it go (or after `limitMs`) are the page and then the profile deleted.
//
// Lives as a child of the application object until it is done, so that
// quitting can wait for it (waitForRetiredWidgetPages).
class WidgetPageRetirement : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultLimitMs = 5'000;

    // Takes the page and the profile (which must have no parent); the
    // interceptor is the profile's.
    static void retire(std::unique_ptr<QWebEnginePage> page, QWebEngineProfile *profile,
                       WidgetRequestInterceptor *interceptor, int limitMs = defaultLimitMs);

    // Deletes the page, then the profile.
    ~WidgetPageRetirement() override;

private:
    WidgetPageRetirement(std::unique_ptr<QWebEnginePage> page, QWebEngineProfile *profile, int limitMs);
    void finish();

    std::unique_ptr<QWebEnginePage> m_page;
    QWebEngineProfile *m_profile;
    QTimer m_limit;
};

// Runs events until every retired page is gone, at most `limitMs`: for
// quitting, after the dashboard's views are deleted.
void waitForRetiredWidgetPages(int limitMs = WidgetPageRetirement::defaultLimitMs);

} // namespace tavlora
