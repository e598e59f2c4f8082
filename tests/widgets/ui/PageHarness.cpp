/*
 * Drives one QtWebEngine page for widget tests. The constructor builds a private profile, installs
 * the widget scheme handler when a package folder is given, and adds the SDK and a message-bridge
 * stub as document scripts in the order the options ask for. Every later call works on that one
 * page. Waiting is done by polling: waitFor runs a short nested event loop until a condition
 * holds, and load, waitForPosted and the frame waits are built on it, most of them re-running page
 * scripts through eval on each poll.
 */
#include "PageHarness.h"
#include "support/PageScript.h"

#include "widgets/WidgetPackage.h"
#include "widgets/ui/WidgetSchemeHandler.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tavlora::test {

namespace {

// Takes the place of the host's message handler. Each body is deep-copied through a JSON round
// trip before it is kept, so later changes the page makes to the posted object don't alter the
// record, and posted() can read it back as plain JSON.
const QString kStub = QStringLiteral(
    "window.__posted = [];"
    "window.webkit = {messageHandlers: {vorn: {postMessage: function (b) {"
    "  window.__posted.push(JSON.parse(JSON.stringify(b))); }}}};");

// Returns an empty string when the file can't be opened, so a missing SDK file gives an empty sdk
// script rather than an error.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Keeps every console line in messages and the error-level ones in errors as well, each as the
// text followed by source and line, e.g. "boom (s.js:3)".
class RecordingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList errors;
    QStringList messages;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        const QString text = message + QStringLiteral(" (") + source + QLatin1Char(':') + QString::number(line)
            + QLatin1Char(')');
        messages << text;
        if (level == ErrorMessageLevel)
            errors << text;
    }
};

} // namespace

struct PageHarness::Private {
    Options options;
    // The error from reading the package; stays empty when no folder was given or the read
    // succeeded.
    QString problem;
    // Created in the constructor and deleted by hand in the destructor; these raw pointers own
    // them.
    QWebEngineProfile *profile = nullptr;
    RecordingPage *page = nullptr;
    QWebEngineView *view = nullptr;
};

PageHarness::PageHarness(const Options &options) : d(std::make_unique<Private>())
{
    d->options = options;
    d->profile = new QWebEngineProfile();
    if (!options.packageFolder.isEmpty()) {
        auto package = WidgetPackage::read(options.packageFolder, true);
        if (package.ok()) {
            // The handler gets the profile as its parent, so it is deleted along with the profile.
            d->profile->installUrlSchemeHandler("vorn-widget",
                                                new WidgetSchemeHandler(package.value(), sdkFolder(), d->profile));
        } else {
            d->problem = package.error().message;
        }
    }
    d->page = new RecordingPage(d->profile);
    d->view = new QWebEngineView();
    d->view->setPage(d->page);
    d->view->resize(options.width, options.height);
    d->view->show();

    auto addScript = [this](const QString &name, const QString &source) {
        addWidgetDocumentScript(*d->page, name, source);
    };
    const QString sdk = readText(sdkFolder() + QStringLiteral("/vorn.js"));
    // With the stub first, window.webkit exists when the SDK runs. Otherwise the stub is only set
    // up by a timer 200 ms after the document scripts start, so the SDK first runs without the
    // bridge.
    if (options.stubBeforeSdk) {
        addScript(QStringLiteral("bridge"), kStub);
        addScript(QStringLiteral("sdk"), sdk);
    } else {
        addScript(QStringLiteral("sdk"), sdk);
        addScript(QStringLiteral("bridge"), QStringLiteral("setTimeout(function () {") + kStub + QStringLiteral("}, 200);"));
    }
}

PageHarness::~PageHarness()
{
    // The view goes first, then the page, and the page goes before the profile it was built on,
    // since a QtWebEngine page must not outlive its profile.
    delete d->view;
    delete d->page;
    delete d->profile;
}

QString PageHarness::sdkFolder()
{
    return QStringLiteral(TAVLORA_RESOURCES_DIR) + QStringLiteral("/WidgetSDK");
}

QString PageHarness::packageProblem() const
{
    return d->problem;
}

bool PageHarness::load(const QUrl &url)
{
    // The lambda writes these locals by reference, so the connection is dropped before they go out
    // of scope. A load that never finishes within the default limit leaves ok false.
    bool finished = false;
    bool ok = false;
    auto connection = QObject::connect(d->page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    d->page->load(url);
    waitFor([&] { return finished; });
    QObject::disconnect(connection);
    return ok;
}

// The condition is checked before the clock, so a condition that is already true returns at once,
// even with a zero limit. Between checks a nested event loop, quit by a 10 ms single-shot timer,
// lets signals and page callbacks arrive.
bool PageHarness::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QVariant PageHarness::eval(const QString &script)
{
    return test::runScript(*d->page, script);
}

QJsonValue PageHarness::evalJson(const QString &expression)
{
    // JSON.stringify of undefined gives undefined, which comes back as an empty string. Wrapping
    // the text in brackets turns that into "[]" and so a null value. A plain result such as 2
    // becomes "[2]" and is read as element 0, since fromJson only accepts an array or object at
    // the top level.
    const QString json = eval(QStringLiteral("JSON.stringify(") + expression + QStringLiteral(")")).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8());
    return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
}

QList<QJsonObject> PageHarness::posted()
{
    QList<QJsonObject> out;
    // Falls back to an empty array while the stub is not installed yet, as with the late bridge.
    const QJsonArray all = evalJson(QStringLiteral("window.__posted || []")).toArray();
    for (const QJsonValue &v : all)
        out << v.toObject();
    return out;
}

// Each poll reads the whole posted list again and scans it from the end, so the newest match wins.
// On time-out the result is an empty object.
QJsonObject PageHarness::waitForPosted(const QString &type, int timeoutMs)
{
    QJsonObject found;
    waitFor(
        [&] {
            const auto all = posted();
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                if (it->value(QStringLiteral("type")).toString() == type) {
                    found = *it;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool PageHarness::waitForNextFrame()
{
    // The second callback runs once the frame the first one belongs to is drawn.
    eval(QStringLiteral("window.__harnessFrame = false;"
                        "requestAnimationFrame(function () {"
                        "  requestAnimationFrame(function () { window.__harnessFrame = true; }); });"
                        "true"));
    // The flag was cleared just before, so a true left by an earlier call can't end this wait
    // early.
    return waitFor([this] { return eval(QStringLiteral("window.__harnessFrame === true")).toBool(); });
}

bool PageHarness::waitForSettledFrame()
{
    // Animations with infinite iterations are ignored, since they never stop running and the wait
    // would always time out.
    const bool settled = waitFor([this] {
        return eval(QStringLiteral("document.getAnimations().every(function (a) {"
                                   "  return a.playState !== 'running' || a.effect.getTiming().iterations === Infinity; })"))
            .toBool();
    });
    // The frame wait is skipped when settling timed out, so false means either step failed.
    return settled && waitForNextFrame();
}

void PageHarness::update(const QJsonObject &state)
{
    // Compact JSON is also a valid JavaScript object literal, so it can be pasted into the call as
    // it is.
    const QString json = QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    eval(QStringLiteral("Vorn._update(") + json + QStringLiteral(")"));
}

// Both lists keep growing for the page's whole life, across loads.
QStringList PageHarness::consoleErrors() const { return d->page->errors; }
QStringList PageHarness::consoleMessages() const { return d->page->messages; }

void PageHarness::resize(int width, int height)
{
    d->view->resize(width, height);
}

void PageHarness::setZoom(double factor)
{
    d->page->setZoomFactor(factor);
}

QImage PageHarness::grab()
{
    return d->view->grab().toImage();
}

QWebEnginePage *PageHarness::page() const { return d->page; }

} // namespace tavlora::test
