#pragma once

#include "platform/linux/ProcessHandle.h"

#include <QObject>
#include <QTimer>

class QWebEnginePage;
class QWebEngineProfile;

namespace tavlora {

class WidgetRequestInterceptor;

// Takes a widget's page down before the profile whose request interceptor
// guards it. The engine lets requests through unchecked once a profile or
// its interceptor is gone, and a page's workers outlive the page object;
// worse, deleting a profile first removes its interceptor and then runs the
// engine's pending work, so a request the renderer sent before it ended
// and that still waits in the application goes out unchecked. So:
//
// 1. the interceptor refuses everything;
// 2. the page's renderer process (and its workers with it) is ended;
// 3. the page stays until the engine reports that renderer's end;
// 4. once the process is gone for good, the profile waits until its
//    interceptor has refused nothing for `quietMs`: what the renderer sent
//    last reaches it some moments after the end, over other threads;
// 5. then the profile goes.
//
// A renderer that cannot be ended (not ours, or showing another live page)
// keeps the page and the profile for as long as it runs: a profile kept
// too long costs memory, one released too early lets the page send.
//
// Lives as a child of the application object until it is done, so that
// quitting can wait for it and end it (endWidgetPageRetirements).
class WidgetPageRetirement : public QObject {
    Q_OBJECT

public:
    // How long a renderer may take to go before the log says so.
    static constexpr int overdueMs = 5'000;
    // Step 4: far longer than the moments the engine takes on a slow machine.
    static constexpr int quietMs = 2'000;
    // How long quitting waits for the renderers to end (ended at once, they
    // take moments, seconds on a loaded machine); quitting's deadline
    // allows for it.
    static constexpr int quitWaitMs = overdueMs + 1'000;

    // A widget page, from its making until its retirement: no retirement
    // ends a renderer that a page still listed shows.
    static void enlist(QWebEnginePage *page);

    // Takes the page and the profile (which must have no parent); the
    // interceptor is the profile's.
    static void retire(QWebEnginePage *page, QWebEngineProfile *profile, WidgetRequestInterceptor *interceptor);

    // The event loop has ended: pages retired from now on go at once, after
    // their renderer is ended, and so do those retired before that still
    // wait for their renderer's end. The engine cannot tear a page down
    // safely once it has been kept past its view into the loop run after
    // quitting.
    static void applicationQuit();

    // The page and its renderer are gone: nothing of the page runs any more.
    bool rendererGone() const { return m_rendererGone; }

    // Deletes the page; the profile only goes when the retirement has run
    // its course or is ended (endWidgetPageRetirements), and is otherwise
    // left, still refusing everything, to the end of the process.
    ~WidgetPageRetirement() override;

    // Deletes the page, then the profile: the application is about to go.
    void end();

private:
    WidgetPageRetirement(QWebEnginePage *page, ProcessHandle renderer, QWebEngineProfile *profile,
                         WidgetRequestInterceptor *interceptor);
    void releasePage();
    void check();
    void refused();
    void releaseProfile();
    void reportOverdue();

    QWebEnginePage *m_page;   // until the engine has reported its renderer's end
    ProcessHandle m_renderer;
    QWebEngineProfile *m_profile;
    bool m_rendererGone = false;
    QTimer m_poll;
    QTimer m_overdue;
    QTimer m_quiet;   // restarted by every refusal once the renderer is gone
    QMetaObject::Connection m_idleWait;
};

// Runs events until every retired page's renderer is gone, at most
// `limitMs`: for quitting, after the dashboard's views are deleted.
void waitForRetiredWidgetPages(int limitMs = WidgetPageRetirement::quitWaitMs);

// The last step before the application object goes, once its event loop
// has ended and the widgets' views are deleted: pages go at once (see
// applicationQuit), the renderers get up to `limitMs` to end, and then
// every retirement ends with its page and profile deleted, and the views
// the engine deletes later with them. Left to the application object's
// own end, a retirement would go after the engine's teardown, which
// deletes what it still holds of them first.
void endWidgetPageRetirements(int limitMs = WidgetPageRetirement::quitWaitMs);

} // namespace tavlora
