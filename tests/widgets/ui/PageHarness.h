#pragma once

#include "support/WaitUntil.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <ostream>
#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace tavlora::test {

// One off-the-record web page for widget tests: a stub of the host's message
// bridge that records every posted body in window.__posted, the SDK injected
// at document creation, console messages captured, and — when a package
// folder is given — the widget scheme handler serving that package and the
// SDK folder under "_vorn/", with the policy in front of every HTML file.
class PageHarness {
public:
    struct Options {
        QString packageFolder;          // a package folder; empty: no scheme handler
        bool stubBeforeSdk = true;      // false: the bridge appears after the SDK ran
        int width = 480;
        int height = 540;
    };

    explicit PageHarness(const Options &options);
    ~PageHarness();

    // Loads a page; true when the load finished successfully.
    bool load(const QUrl &url);
    bool loadHtml(const QString &html);

    // Runs a script and waits for its result (an invalid QVariant on time-out).
    QVariant eval(const QString &script);
    QJsonValue evalJson(const QString &expression);

    // Waits until the condition holds, running the event loop; false on time-out.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = test::conditionLimitMs);
    // Waits until the page has drawn a frame after everything it did so far.
    bool waitForNextFrame();
    // Waits until no finite animation or transition runs, then for a frame.
    bool waitForSettledFrame();

    // Messages the page posted so far, as JSON.
    QList<QJsonObject> posted();
    // Waits for a posted message of that type; returns the newest one.
    QJsonObject waitForPosted(const QString &type, int timeoutMs = test::conditionLimitMs);

    // Pushes a state object the way the host does.
    void update(const QJsonObject &state);

    QStringList consoleErrors() const;
    QStringList consoleMessages() const;

    void resize(int width, int height);
    // View pixels per CSS pixel, as the dashboard zooms a page with its canvas.
    void setZoom(double factor);
    QImage grab();
    QWebEnginePage *page() const;

    // Why the package folder could not be served (empty when it is).
    QString packageProblem() const;

    static QString sdkFolder();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tavlora::test

// Readable test names and failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out) { *out << text.toStdString(); }
