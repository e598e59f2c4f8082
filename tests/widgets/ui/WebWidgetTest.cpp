/*
 * Exercises WebWidget end to end. Each fixture writes a package (index.html and app.js plus any
 * extras) and a minimal vorn.js into a temporary folder, builds the widget over FakeServices, and
 * reads the page's recorded calls back through evaluate. The page-side script only keeps what it
 * receives, so state pushes, replies and activations can be counted and ordered from C++. The
 * tests cover state pushes and pausing, commands, the content policy, navigation limits, failure
 * cards and reload, corner clipping and the network gate. One test runs the included notes widget
 * against a real VornStore.
 */
#include "widgets/ui/WebWidget.h"

#include "app/VornStore.h"
#include "app/WidgetBridge.h"
#include "model/Theme.h"
#include "model/ui/ThemeColors.h"
#include "widgets/ui/WidgetWebPage.h"

#include "support/ManualTime.h"
#include "support/PageScript.h"

#include "support/PackageFixture.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <csignal>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// A page-side script written only against the page protocol: it keeps what
// the application sends and posts through the message handler.
constexpr char testSdk[] = R"JS(
window.Vorn = {
    states: [], replies: [], activations: [], calls: [],
    _update: function (s) { this.states.push(s); this.calls.push('update'); },
    _reply: function (r) { this.replies.push(r); this.calls.push('reply'); },
    _activate: function (id) { this.activations.push(id); },
    _scroll: function () {},
    post: function (body) { window.webkit.messageHandlers.vorn.postMessage(body); }
};
)JS";

// Registers the violation listener before anything is posted, so the later fetch refusal is
// recorded. The second control has zero width, and the first test expects only the first control
// to become a touch region.
constexpr char appScript[] = R"JS(
window.violations = [];
document.addEventListener('securitypolicyviolation', function (e) {
    window.violations.push(e.violatedDirective + ' ' + e.blockedURI);
});
Vorn.post({type: 'controls', items: [{id: 1, x: 10, y: 20, width: 30, height: 40}, {id: 2, x: 0, y: 0, width: 0, height: 5}]});
Vorn.post({type: 'ready'});
)JS";

// The inline script sets window.inlineRan. The policy test expects it never to run, while app.js,
// loaded from the package, does run.
constexpr char entryPage[] = "<html><head><script src=\"app.js\"></script>"
                             "<script>window.inlineRan = true;</script></head><body>widget</body></html>";

// Answers the widget's service calls from two plain fields. snapshot returns value, and a
// notes.set action stores the text and bumps value, so the next snapshot differs and a new state
// is pushed. Integrations always succeed, and spotify.control is the only method mapped to a
// permission.
class FakeServices : public WidgetServices {
public:
    QJsonObject snapshot(const WidgetManifest &, const QString &instanceKey) override
    {
        return QJsonObject{{"apiVersion", 1}, {"instanceID", instanceKey}, {"value", value}};
    }
    QString integrationPermission(const QString &method) const override
    {
        return method == QLatin1String("spotify.control") ? QStringLiteral("spotify") : QString();
    }
    void performIntegration(const QString &, const QJsonObject &, const QString &, Completion done) override
    {
        done(Result<void>());
    }
    Result<void> performAction(const QString &method, const QJsonObject &arguments, const WidgetManifest &,
                               const QString &) override
    {
        if (method == QLatin1String("notes.set")) {
            note = arguments.value("text").toString();
            value += 1;
            return {};
        }
        // The store test expects this same text from the real services for storage.set.
        return Error{QStringLiteral("Action is unavailable or permission was not declared")};
    }
    bool directTouchEnabled() const override { return true; }

    int value = 1;
    QString note;
};

class WebWidgetTest : public ::testing::Test {
protected:
    // Every widget here is given this folder's WidgetSDK, so pages load testSdk rather than any
    // SDK from the resources.
    WebWidgetTest() { dir.write(QStringLiteral("WidgetSDK/vorn.js"), testSdk); }

    // index.html and app.js are inserted last, so an extra file with either name is replaced.
    QString writeFixture(QJsonObject manifest = validManifest(), QMap<QString, QByteArray> extra = {})
    {
        extra.insert(QStringLiteral("index.html"), entryPage);
        extra.insert(QStringLiteral("app.js"), appScript);
        return writePackage(dir, QStringLiteral("clock.vornwidget"), manifest, extra);
    }

    void open(const QString &root, const std::optional<QString> &instanceID = std::nullopt)
    {
        widget = std::make_unique<WebWidget>(WidgetPackage::read(root, false).value(),
                                             dir.file(QStringLiteral("WidgetSDK")), instanceID, services);
        widget->resize(400, 300);
    }

    QJsonValue evaluate(const QString &expression)
    {
        return evaluateJson(*widget->page(), expression);
    }

    // Returns 0 until the SDK has defined window.Vorn, so it can be polled right after opening or
    // navigating.
    int stateCount() { return evaluate(QStringLiteral("window.Vorn ? Vorn.states.length : 0")).toInt(); }
    // The count belongs to the current document: a new document starts its own Vorn, counting from
    // zero.
    bool waitForStates(int count)
    {
        return waitUntil([&] { return stateCount() >= count; });
    }

    TempDir dir;
    FakeServices services;
    std::unique_ptr<WebWidget> widget;
};

} // namespace

TEST_F(WebWidgetTest, LoadsThePagePushesItsStateAndPublishesItsControls)
{
    open(writeFixture(), QStringLiteral("clock@A"));
    ASSERT_TRUE(waitForStates(1));
    const QJsonObject state = evaluate(QStringLiteral("Vorn.states[Vorn.states.length - 1]")).toObject();
    // The pushed state is the snapshot plus touchMode, which the widget adds.
    EXPECT_EQ(state, (QJsonObject{{"apiVersion", 1}, {"instanceID", "clock@A"}, {"touchMode", false}, {"value", 1}}));

    // The handler is the page's only way out, under exactly one name.
    EXPECT_EQ(evaluate(QStringLiteral("Object.keys(window.webkit.messageHandlers)")), QJsonArray{"vorn"});
    EXPECT_EQ(evaluate(QStringLiteral("typeof window.QWebChannel")), "undefined");
    // The widget's profile keeps nothing on disk.
    EXPECT_TRUE(widget->profile()->isOffTheRecord());

    ASSERT_TRUE(waitUntil([&] { return !widget->touchRegions().isEmpty(); }));
    const QList<TouchRegion> regions = widget->touchRegions();
    // Of the two controls app.js published, the zero-width one gives no region. The id joins
    // "web-", the instance key and the control id.
    ASSERT_EQ(regions.size(), 1);
    EXPECT_EQ(regions.first().id, "web-clock@A-1");
    EXPECT_EQ(regions.first().frame, QRectF(10, 20, 30, 40));
    // Running the region's action reaches the page as Vorn._activate with control id 1.
    regions.first().action();
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("Vorn.activations")) == QJsonArray{1}; }));
    // Finger scrolls reach the same page; the target knows when the widget is gone.
    const std::shared_ptr<WebScrollTarget> scroll = widget->scrollTarget();
    EXPECT_TRUE(scroll->alive());
    scroll->runScript(QStringLiteral("Vorn._activate(8)"));
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("Vorn.activations")) == (QJsonArray{1, 8}); }));

    // An unchanged state is not pushed again; a changed one is.
    const int before = stateCount();
    // The first signal carries an unchanged snapshot (value still 1) and must not push. Only the
    // second, with value 2, does, so the count grows by exactly one.
    Q_EMIT services.changed();
    services.value = 2;
    Q_EMIT services.changed();
    ASSERT_TRUE(waitForStates(before + 1));
    EXPECT_EQ(evaluate(QStringLiteral("Vorn.states.map(function (s) { return s.value; })")).toArray().last(), 2);
    EXPECT_EQ(stateCount(), before + 1);

    // Destroying the widget must mark the scroll target dead, even though the test still holds a
    // shared pointer to it.
    widget.reset();
    EXPECT_FALSE(scroll->alive());
    scroll->runScript(QStringLiteral("Vorn._activate(9)"));   // nothing to reach: no effect
}

TEST_F(WebWidgetTest, AHiddenWidgetIsPausedAndGetsOnePushWhenShownAgain)
{
    open(writeFixture(), QStringLiteral("clock@A"));
    widget->show();
    ASSERT_TRUE(waitForStates(1));
    const int before = stateCount();
    widget->hide();
    // Hiding pauses the coordinator, so the three changes below, each followed by processing
    // events, reach no page.
    EXPECT_TRUE(widget->coordinator().isPaused());
    for (int value = 2; value <= 4; ++value) {
        services.value = value;
        Q_EMIT services.changed();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(stateCount(), before);
    widget->show();
    // Showing the widget again sends one push holding only the latest value, 4, not the three
    // missed states.
    ASSERT_TRUE(waitForStates(before + 1));
    EXPECT_EQ(evaluate(QStringLiteral("Vorn.states[Vorn.states.length - 1].value")), 4);
    EXPECT_EQ(stateCount(), before + 1);
}

TEST_F(WebWidgetTest, CommandsRoundTripWithTheirReplies)
{
    open(writeFixture());
    ASSERT_TRUE(waitForStates(1));
    const int before = stateCount();
    // notes.set goes to performAction and succeeds. spotify.control is refused before FakeServices
    // is involved, since its reply text matches no message FakeServices gives.
    evaluate(QStringLiteral("Vorn.post({type: 'command', id: 5, method: 'notes.set', arguments: {text: 'hi'}})"));
    evaluate(QStringLiteral("Vorn.post({type: 'command', id: 6, method: 'spotify.control'})"));
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("Vorn.replies.length")).toInt() >= 2; }));

    EXPECT_EQ(services.note, "hi");
    EXPECT_EQ(evaluate(QStringLiteral("Vorn.replies")),
              (QJsonArray{QJsonObject{{"id", 5}, {"ok", true}},
                          QJsonObject{{"error", "Permission was not declared"}, {"id", 6}, {"ok", false}}}));
    // The reply comes before the push of the changed state.
    const QJsonArray calls = evaluate(QStringLiteral("Vorn.calls")).toArray();
    // Until now only updates were recorded, so before is also the length of calls, and this entry
    // is the first call after the commands.
    EXPECT_EQ(calls.at(before).toString(), "reply");
    EXPECT_EQ(calls.at(before + 1).toString(), "update");
    // Only notes.set changed the value, so exactly one state follows.
    EXPECT_EQ(stateCount(), before + 1);
}

TEST_F(WebWidgetTest, ThePolicyBlocksInlineScriptsAndUnlistedOrigins)
{
    QJsonObject manifest = validManifest();
    manifest["permissions"] = QJsonArray{"network"};
    // Only api.example.com is listed, so a fetch anywhere else must be blocked under connect-src.
    manifest["networkOrigins"] = QJsonArray{"https://api.example.com"};
    open(writeFixture(manifest));
    ASSERT_TRUE(waitForStates(1));
    // The inline script in index.html never ran; its violation is the first one recorded.
    EXPECT_EQ(evaluate(QStringLiteral("String(window.inlineRan)")), "undefined");

    evaluate(QStringLiteral("fetch('https://elsewhere.example.org/data').catch(function () {})"));
    // Two violations are expected: the inline script from the load, and the fetch.
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("violations.length")).toInt() >= 2; }));
    const QJsonArray violations = evaluate(QStringLiteral("violations")).toArray();
    EXPECT_TRUE(violations.contains(QJsonValue("connect-src https://elsewhere.example.org/data")))
        << QJsonDocument(violations).toJson().toStdString();
    EXPECT_TRUE(violations.at(0).toString().startsWith(QLatin1String("script-src")))
        << QJsonDocument(violations).toJson().toStdString();
}

TEST_F(WebWidgetTest, NavigationStaysWithTheWidgetsOwnHtml)
{
    open(writeFixture(validManifest(), {{QStringLiteral("page.htm"), "<script>alert(1)</script>"},
                                        {QStringLiteral("next.html"), "<script src=\"app.js\"></script>next"}}));
    ASSERT_TRUE(waitForStates(1));
    QList<QUrl> refused;
    QObject::connect(widget.get(), &WebWidget::navigationRefused, [&refused](const QUrl &url) { refused.append(url); });

    // page.htm is refused even though it is in the package, as are an outside address and another
    // host of the widget scheme. next.html, further down, is allowed.
    for (const char *target : {"page.htm", "https://example.com/", "vorn-widget://elsewhere/index.html"}) {
        const int count = refused.size();
        evaluate(QStringLiteral("location.href = '%1'").arg(QLatin1String(target)));
        ASSERT_TRUE(waitUntil([&] { return refused.size() > count; })) << target;
    }
    EXPECT_EQ(refused.first(), QUrl("vorn-widget://widget/page.htm"));
    // window.open is refused too, returning null, even for the entry page.
    EXPECT_EQ(evaluate(QStringLiteral("window.open('index.html') === null")), true);
    EXPECT_EQ(widget->page()->url(), QUrl("vorn-widget://widget/index.html"));
    EXPECT_FALSE(widget->failure());

    // The page stayed and stays served.
    const int before = stateCount();
    services.value = 7;
    Q_EMIT services.changed();
    EXPECT_TRUE(waitForStates(before + 1));

    // Another of its own HTML documents is fine.
    evaluate(QStringLiteral("location.href = 'next.html'"));
    // next.html loads app.js, so its new Vorn counts its own states from zero; one push shows the
    // new document is served.
    ASSERT_TRUE(waitUntil([&] { return widget->page()->url().path() == "/next.html" && stateCount() >= 1; }));

    // The page's own history entries inside the package are its business.
    evaluate(QStringLiteral("history.pushState({}, '', 'settings')"));
    // pushState changes the path without a load, and it is not refused.
    EXPECT_TRUE(waitUntil([&] { return widget->page()->url().path() == "/settings"; }));

    // A blank document is never left showing: the widget's document is back
    // and served, with no failure card.
    const int count = refused.size();
    evaluate(QStringLiteral("location.href = 'about:blank'"));
    ASSERT_TRUE(waitUntil([&] { return refused.size() > count; }));
    EXPECT_EQ(refused.last(), QUrl("about:blank"));
    // The widget brings back its last own document, next.html, not the entry page.
    EXPECT_TRUE(waitUntil([&] { return widget->page()->url().path() == "/next.html" && stateCount() >= 1; }))
        << widget->page()->url().toString().toStdString();
    EXPECT_FALSE(widget->failure());
}

TEST_F(WebWidgetTest, AFailedFirstLoadShowsTheCardAndReloadLoadsTheEntry)
{
    const QString root = writeFixture();
    open(root);
    // The entry page vanished after the package was read.
    QFile::rename(root + "/index.html", root + "/gone.html");
    widget.reset();
    widget = std::make_unique<WebWidget>(WidgetPackage{WidgetManifest::fromJson(validManifest()).value(), root, false},
                                         dir.file(QStringLiteral("WidgetSDK")), std::nullopt, services);
    ASSERT_TRUE(waitUntil([&] { return widget->failure().has_value(); }));
    // The card names the missing entry file.
    EXPECT_TRUE(widget->failure()->contains(QLatin1String("index.html"))) << widget->failure()->toStdString();
    auto *button = widget->findChild<QPushButton *>(QStringLiteral("reloadWidget"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Reload widget");

    QFile::rename(root + "/gone.html", root + "/index.html");
    button->click();
    // Clicking clears the failure at once, before the page has loaded; the load then succeeds.
    EXPECT_FALSE(widget->failure());
    EXPECT_TRUE(waitForStates(1));
    EXPECT_FALSE(widget->failure());
}

TEST_F(WebWidgetTest, AnEndedContentProcessShowsTheCardUntilReloaded)
{
    open(writeFixture());
    ASSERT_TRUE(waitForStates(1));
    // Waits for a real renderer process id before killing it; 0 means there is none yet.
    ASSERT_TRUE(waitUntil([&] { return widget->page()->renderProcessPid() > 0; }));
    ::kill(static_cast<pid_t>(widget->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return widget->failure().has_value(); }));
    EXPECT_EQ(*widget->failure(), "The widget stopped. Reload it to continue.");

    // Reloading clears the card right away, and a new renderer loads the page.
    widget->reloadWidget();
    EXPECT_FALSE(widget->failure());
    EXPECT_TRUE(waitForStates(1));
}

// The included notes widget, written against the page protocol and its SDK
// only, runs on the real store: it receives the note and changes it.
TEST(WebWidgetWithStore, TheIncludedNotesWidgetReadsAndWritesTheNote)
{
    const QString resources = QStringLiteral(TAVLORA_RESOURCES_DIR);
    const QString root = resources + QStringLiteral("/Widgets/notes.vornwidget");
    // Skips rather than fails when the resources lack the notes widget.
    if (!QFileInfo::exists(root + QStringLiteral("/manifest.json")))
        GTEST_SKIP() << "no included notes widget";

    TempDir dir;
    ManualTime time;
    VornStore::Setup setup;
    setup.directory = dir.file(QStringLiteral("Vorn"));
    setup.resources = resources;
    setup.clock = &time;
    setup.scheduler = &time;
    // ManualTime is both clock and scheduler, and the store's timer is off, so only the calls
    // below change the store.
    setup.startTimer = false;
    VornStore store(std::move(setup));
    store.updatePreferences([](Preferences &p) { p.note = QStringLiteral("from the store"); });
    // Connects the widget to the real store in place of FakeServices.
    StoreWidgetServices services(store);

    // Uses the store's SDK folder rather than testSdk; this page relies on Vorn.state and
    // Vorn.command from it.
    WebWidget widget(WidgetPackage::read(root, true).value(), store.widgets().sdkDirectory(), std::nullopt, services);
    widget.resize(560, 300);
    widget.show();
    const auto evaluate = [&widget](const QString &expression) { return runScript(*widget.page(), expression); };
    const auto pageNote = [&] {
        // Reads as an empty string until the SDK holds a state.
        return evaluate(QStringLiteral("window.Vorn && Vorn.state ? Vorn.state.note : null")).toString();
    };
    ASSERT_TRUE(waitUntil([&] { return pageNote() == QLatin1String("from the store"); })) << pageNote().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !widget.touchRegions().isEmpty(); }));

    evaluate(QStringLiteral("Vorn.command('notes.set', {text: 'from the page'}).then(function () { window.saved = true; })"));
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("window.saved === true")).toBool(); }));
    // The store is checked only after the command's promise resolved in the page.
    EXPECT_EQ(store.preferences().note, "from the page");
    // The changed note comes back to the page as a new state.
    EXPECT_TRUE(waitUntil([&] { return pageNote() == QLatin1String("from the page"); }));

    evaluate(QStringLiteral("Vorn.command('storage.set', {key: 'a', value: 'b'}).catch(function (e) { window.refused = e.message; })"));
    EXPECT_TRUE(waitUntil([&] {
        // The refusal reaches the page as a rejected promise carrying the service's error text.
        return evaluate(QStringLiteral("window.refused || ''")).toString()
            == QLatin1String("Action is unavailable or permission was not declared");
    }));
}

// The corners are cut in canvas points: at half scale the 22-point radius is
// 11 pixels, so a point 4 pixels in from the corner is inside the tile.
TEST_F(WebWidgetTest, CornersFollowTheCanvasScale)
{
    open(writeFixture());
    const QRgb dashboard = VornTheme::qColor(VornTheme::background).rgb();
    const auto cut = [&](QPoint point) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        widget->render(&image);
        // A pixel counts as cut when it is within one step per channel of the dashboard
        // background, rather than the red fill or the page.
        return test::channelDistance(image.pixel(point), dashboard) <= 1;
    };
    const QPoint nearCorner(4, 4);
    // At scale 1 the radius is 22, so the arc's centre is at (22, 22), about 25.5 pixels from (4,
    // 4); that point is cut.
    EXPECT_TRUE(cut(nearCorner));
    widget->setCanvasScale(0.5);
    EXPECT_FALSE(cut(nearCorner));
    // At radius 11 the centre is (11, 11). (1, 1) lies about 14.1 pixels from it, outside the arc,
    // so it is cut.
    EXPECT_TRUE(cut(QPoint(1, 1)));
    widget->resize(200, 150);
    EXPECT_FALSE(cut(nearCorner));
    // In 200 × 150 the bottom-right arc centre is (189, 139), and (198, 148) is about 12.7 pixels
    // from it, so that point is cut.
    EXPECT_TRUE(cut(QPoint(198, 148)));
}

// As when loopback is down: the gate the application starts with cannot
// listen, and the engine's proxy points at a port this process holds. Only
// widgets with the network permission stop, and their card stays through
// Reload; when not even such a port could be held, no widget page loads.
TEST_F(WebWidgetTest, WithoutTheNetworkGateWidgetsStopAndSayWhy)
{
    // Puts back whichever gate was installed before, even when an assertion ends the test early.
    struct InstalledGate {
        WidgetNetworkGate *running = WidgetNetworkGate::installed();
        WidgetNetworkGate closed;
        ~InstalledGate() { WidgetNetworkGate::install(running); }
    } gates;
    // The failed listen leaves this gate closed, with the cause checked below.
    ASSERT_FALSE(gates.closed.listen(QHostAddress(QStringLiteral("192.0.2.1"))).ok());   // not this machine's
    WidgetNetworkGate::install(&gates.closed);
    const QString cause = QStringLiteral("The address is not available");

    // No port held: every widget's card says why, and no page loads.
    ASSERT_FALSE(gates.closed.pagesMayLoad());
    // With no port held, the failure is already set when the widget is built, without waiting for
    // any load.
    open(writeFixture());
    ASSERT_TRUE(widget->failure().has_value());
    EXPECT_EQ(*widget->failure(), WebWidget::noPageWithoutGateText(cause));
    EXPECT_EQ(*widget->failure(), QStringLiteral("This widget can’t start: Tavlora couldn’t open its network gate on "
                                                 "127.0.0.1 (The address is not available), and without it no widget "
                                                 "page may load. Restart Tavlora to try again."));
    widget->reloadWidget();
    EXPECT_EQ(widget->failure(), WebWidget::noPageWithoutGateText(cause));
    // Reload keeps the card and never starts a load, so the page URL stays empty.
    EXPECT_TRUE(widget->page()->url().isEmpty()) << widget->page()->url().toString().toStdString();

    // Once the engine port is held pages may load again, and only the network permission decides.
    ASSERT_TRUE(gates.closed.holdEnginePort().ok());
    QJsonObject weather = validManifest(QStringLiteral("weather"), QStringLiteral("Weather"));
    weather.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("network")});
    weather.insert(QStringLiteral("networkOrigins"), QJsonArray{QStringLiteral("https://example.com")});
    widget.reset();
    open(writeFixture(weather));
    ASSERT_TRUE(widget->failure().has_value());
    EXPECT_EQ(*widget->failure(), QStringLiteral("This widget can’t reach the network: Tavlora couldn’t open its "
                                                 "network gate on 127.0.0.1 (The address is not available). "
                                                 "Restart Tavlora to try again."));
    // The card is showing, yet the widget still counts as presented.
    EXPECT_TRUE(widget->presented());
    widget->reloadWidget();
    EXPECT_EQ(widget->failure(), WebWidget::networkGateClosedText(cause));

    // A widget without the network permission loads normally under the same closed gate.
    widget.reset();
    open(writeFixture());
    EXPECT_TRUE(waitForStates(1));
    EXPECT_FALSE(widget->failure());
}
