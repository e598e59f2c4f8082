#include "widgets/ui/WidgetPageRetirement.h"

#include "app/StoreFixture.h"
#include "dashboard/ui/DashboardView.h"
#include "dashboard/ui/WebWidgetViewFactory.h"
#include "dashboard/ui/WidgetContainerView.h"
#include "dashboard/ui/WidgetViewCache.h"
#include "support/LocalListeners.h"
#include "support/PackageFixture.h"
#include "support/PageScript.h"
#include "support/RetirementWatch.h"
#include "support/WaitUntil.h"
#include "widgets/ui/WebWidget.h"
#include "widgets/ui/WidgetRequestInterceptor.h"
#include "widgets/ui/WidgetWebPage.h"

#include <QApplication>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The engine's first start in a test program takes a few seconds, and a
// loaded machine makes everything slower: these only bound a failure.
constexpr int pageLimitMs = 60'000;
constexpr int retirementLimitMs = 60'000;
// How long the listener keeps listening once every page is gone.
constexpr int quietMs = 1'500;

// A widget whose dedicated worker sends a fetch and an XHR to the listener
// every 20 ms, numbered: "/send-<page>-<number>-fetch". Each page names
// itself at random, so every request says which page sent it.
QMap<QString, QByteArray> senderFiles(quint16 port)
{
    return {
        {QStringLiteral("index.html"),
         "<html><head><script src=\"listener.js\"></script><script src=\"sender.js\"></script></head>"
         "<body><p>sender</p></body></html>"},
        {QStringLiteral("listener.js"), QStringLiteral("window.listenerPort = %1;").arg(port).toUtf8()},
        {QStringLiteral("sender.js"), R"JS(
window.pageName = Math.random().toString(36).slice(2);
var worker = new Worker('sender-worker.js?' + window.listenerPort + ',' + window.pageName);
worker.onmessage = function (event) { window.sent = event.data; };
)JS"},
        {QStringLiteral("sender-worker.js"), R"JS(
var given = location.search.slice(1).split(',');
var base = 'http://127.0.0.1:' + given[0] + '/send-' + given[1] + '-';
var number = 0;
setInterval(function () {
    number += 1;
    try { fetch(base + number + '-fetch').catch(function () {}); } catch (e) {}
    try {
        var request = new XMLHttpRequest();
        request.open('GET', base + number + '-xhr');
        request.send();
    } catch (e) {}
    postMessage(number);
}, 20);
)JS"},
    };
}

// The name the page gave itself, once its worker's requests are being
// refused: the page is sending when it is retired.
QString waitUntilSending(WebWidget &widget)
{
    const auto pageName = [&widget] {
        return evaluateJson(*widget.page(), QStringLiteral("window.pageName || ''")).toString();
    };
    QString name;
    if (!waitUntil([&] { return !(name = pageName()).isEmpty(); }, pageLimitMs))
        return {};
    auto refused = std::make_shared<bool>(false);
    const QString mark = QStringLiteral("/send-%1-").arg(name);
    const QMetaObject::Connection watch = QObject::connect(
        widget.requestInterceptor(), &WidgetRequestInterceptor::requestBlocked, &widget,
        [refused, mark](const QUrl &url) { *refused = *refused || url.path().startsWith(mark); });
    const bool sending = waitUntil([&] { return *refused; }, pageLimitMs);
    QObject::disconnect(watch);
    return sending ? name : QString();
}

bool noRetirementPending()
{
    return qApp->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly).isEmpty();
}

// A dashboard of real web widgets whose one page shows the sender, a
// package the user installed.
class WidgetRetirementTest : public StoreTest {
protected:
    void SetUp() override
    {
        resources.write(QStringLiteral("WidgetSDK/vorn.js"),
                        "window.Vorn = { _update: function () {}, _reply: function () {}, _activate: function () {} };");
        QJsonObject manifest = validManifest(QStringLiteral("sender"), QStringLiteral("Sender"));
        manifest.insert(QStringLiteral("permissions"), QJsonArray{"notes", "storage"});
        writePackage(dir, folderName + QStringLiteral("/Widgets/sender.vornwidget"), manifest,
                     senderFiles(listener.port()));
        store = makeStore();
        store->updatePreferences([](Preferences &p) {
            p.pageLayouts.insert(rawValue(Board::overview),
                                 PageLayout{{WidgetSection{QStringLiteral("1"), WidgetKind{QStringLiteral("sender")},
                                                           0, 0, 1, 1}}});
        });
        factory = std::make_unique<WebWidgetViewFactory>(*store, nullptr);
        view = std::make_unique<DashboardView>(*store, *factory, time, nullptr);
        view->resize(800, 300);
        view->show();
    }

    void TearDown() override
    {
        view.reset();
        waitUntil(noRetirementPending, retirementLimitMs);
    }

    // The sender on the page, once made: not `previous`.
    WebWidget *shownSender(const QPointer<WebWidget> &previous = {})
    {
        WebWidget *shown = nullptr;
        waitUntil(
            [&] {
                const QList<WidgetContainerView *> containers = view->containers();
                shown = containers.isEmpty() ? nullptr : qobject_cast<WebWidget *>(containers.first()->content());
                return shown && shown != previous.data();
            },
            pageLimitMs);
        return shown && shown != previous.data() ? shown : nullptr;
    }

    // Waits for the retirement `retire` starts and checks its order.
    void expectRetired(WebWidget *widget, const std::function<void()> &retire, const char *what)
    {
        ASSERT_TRUE(widget) << what;
        const QString name = waitUntilSending(*widget);
        ASSERT_FALSE(name.isEmpty()) << what << ": the page never sent";
        RetirementWatch watch(*widget->page(), widget->profile(), widget->requestInterceptor());
        ASSERT_TRUE(watch.rendererRuns()) << what;
        retire();
        ASSERT_TRUE(waitUntil([&] { return watch.released(); }, retirementLimitMs))
            << what << ": page " << name.toStdString() << " kept its profile";
        EXPECT_EQ(watch.rendererGoneAtRelease(), true)
            << what << ": renderer " << watch.renderer() << " outlived the request filter";
        // What the renderer sent last reaches the filter moments after its
        // end; Qt's coarse timers may fire up to 5 % early.
        EXPECT_GE(watch.quietAtRelease().value_or(0), WidgetPageRetirement::quietMs * 95 / 100)
            << what << ": the request filter went while it was still refusing";
        EXPECT_FALSE(watch.rendererRuns()) << what;
        retired.append(name);
    }

    TcpListener listener;
    std::unique_ptr<VornStore> store;
    std::unique_ptr<WebWidgetViewFactory> factory;
    std::unique_ptr<DashboardView> view;
    QStringList retired;   // the names of the pages retired
};

} // namespace

TEST_F(WidgetRetirementTest, NoPageRetiredByReloadsAnEvictionOrARemovalSends)
{
    // Reload Widgets, ten times: each retires the page shown until then.
    QPointer<WebWidget> sender = shownSender();
    for (int reload = 1; reload <= 10 && !HasFatalFailure(); ++reload) {
        SCOPED_TRACE(reload);
        expectRetired(sender, [this] { store->widgets().reload(); }, "Reload Widgets");
        sender = shownSender(sender);
    }
    ASSERT_FALSE(HasFatalFailure());

    // A page change keeps the view; kept views past the limit are evicted.
    expectRetired(sender,
                  [&] {
                      store->updatePreferences([](Preferences &p) { p.board = Board::focus; });
                      for (int i = 0; i < WidgetViewCache::defaultLimit; ++i)
                          view->viewCache().keep(QStringLiteral("other %1").arg(i), new QWidget(view.get()));
                  },
                  "eviction");
    store->updatePreferences([](Preferences &p) { p.board = Board::overview; });
    sender = shownSender(sender);

    // The package removed.
    const std::optional<WidgetPackage> package = store->widgets().package(WidgetKind{QStringLiteral("sender")});
    ASSERT_TRUE(package);
    expectRetired(sender, [&] { ASSERT_TRUE(store->widgets().remove(*package).ok()); }, "removal");

    EXPECT_EQ(retired.size(), 12);
    retired.removeDuplicates();
    EXPECT_EQ(retired.size(), 12);
    // Nothing ever got past the filter, from a live page or a retired one.
    EXPECT_TRUE(waitUntil(noRetirementPending, retirementLimitMs));
    waitUntil([&] { return !listener.heard.isEmpty(); }, quietMs);
    EXPECT_TRUE(listener.heard.isEmpty()) << listener.heard.join(u'\n').toStdString()
                                          << "\nfrom the pages retired in turn: " << retired.join(u' ').toStdString();
}

