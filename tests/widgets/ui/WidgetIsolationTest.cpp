#include "widgets/ui/WebWidget.h"
#include <QAuthenticator>

#include "widgets/ui/WidgetPageRetirement.h"
#include "widgets/ui/WidgetRequestInterceptor.h"
#include "widgets/ui/WidgetWebPage.h"
#include "widgets/network/WidgetNetworkGate.h"
#include "widgets/WidgetRequestPolicy.h"

#include "settings/LocalHttpsServer.h"
#include "support/LocalListeners.h"
#include "support/MessageCapture.h"
#include "support/PageScript.h"
#include "support/PrivateTmpfs.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The engine's first start in a test program takes a few seconds, and a
// loaded machine makes everything slower: these only bound a failure.
constexpr int pageLimitMs = conditionLimitMs;
// Every way out the hostile page tries takes half a minute with every core
// busy several times over.
constexpr int attemptsLimitMs = 150'000;
// WebRTC taken from a frame whose document was then replaced asks for its
// relays only some 45 seconds later.
constexpr int relayLimitMs = 150'000;
// How long the listeners keep listening after every attempt has settled.
constexpr int quietMs = 1'500;

// Where the hostile page tries WebRTC, each reported once settled: the page,
// frames in the document (by element, by index, while the engine inserts
// them), frames inside shadow trees (by element, document and name) and a
// frame reached by index past a replaced window.length.
const QStringList rtcAttempts = {
    "rtc-page",
    "rtc-frame", "rtc-nested", "rtc-markup", "rtc-srcdoc",
    "rtc-onload", "rtc-connected", "rtc-upgraded", "rtc-mutation",
    "rtc-shadow-open", "rtc-shadow-closed", "rtc-shadow-markup", "rtc-shadow-document", "rtc-shadow-declarative",
    "rtc-shadow-svg", "rtc-shadow-moved", "rtc-shadow-onload", "rtc-shadow-nested",
    "rtc-shadow-named", "rtc-shadow-named-document",
    "rtc-replaced-length",
};

// Keeps the lines the request interceptor logs while it lives.
class RequestLog {
public:
    RequestLog()
    {
        s_lines = &lines;
        m_previous = qInstallMessageHandler(&RequestLog::capture);
    }
    ~RequestLog()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }

    QStringList lines;

private:
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (s_lines && context.category && qstrcmp(context.category, "tavlora.widgets.requests") == 0)
            s_lines->append(message);
    }

    static inline QStringList *s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

class NullServices : public WidgetServices {
public:
    QJsonObject snapshot(const WidgetManifest &, const QString &) override { return {{"apiVersion", 1}}; }
    QString integrationPermission(const QString &) const override { return {}; }
    void performIntegration(const QString &, const QJsonObject &, const QString &, Completion done) override
    {
        done(Result<void>());
    }
    Result<void> performAction(const QString &, const QJsonObject &, const WidgetManifest &, const QString &) override
    {
        return Error{QStringLiteral("Action is unavailable or permission was not declared")};
    }
    bool directTouchEnabled() const override { return false; }
};

class WidgetIsolationTest : public ::testing::Test {
protected:
    WidgetIsolationTest()
    {
        dir.write(QStringLiteral("WidgetSDK/vorn.js"),
                  "window.Vorn = { _update: function () {}, _reply: function () {}, _activate: function () {} };");
    }
    // The page goes first: what it reports while it closes still finds the
    // lists and listeners it reports to.
    ~WidgetIsolationTest() override { widget.reset(); }

    // The hostile package, copied so that its manifest can be changed.
    QString hostilePackage(const QJsonObject &changes = {})
    {
        const QDir fixture(QStringLiteral(TAVLORA_TEST_FIXTURES "/widgets/hostile.vornwidget"));
        for (const QString &name : fixture.entryList(QDir::Files))
            {
            QFile file(fixture.filePath(name));
            file.open(QIODevice::ReadOnly);
            dir.write(QStringLiteral("hostile.vornwidget/") + name, file.readAll());
        }
        QJsonObject manifest = QJsonDocument::fromJson(dir.read(QStringLiteral("hostile.vornwidget/manifest.json"))).object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            manifest.insert(it.key(), it.value());
        dir.write(QStringLiteral("hostile.vornwidget/manifest.json"), QJsonDocument(manifest).toJson());
        return dir.file(QStringLiteral("hostile.vornwidget"));
    }

    void open(const QString &root)
    {
        const Result<WidgetPackage> package = WidgetPackage::read(root, false);
        ASSERT_TRUE(package.ok()) << package.error().message.toStdString();
        widget = std::make_unique<WebWidget>(package.value(), dir.file(QStringLiteral("WidgetSDK")), std::nullopt,
                                             services);
        widget->resize(400, 300);
        // The filter outlives the widget until its renderer has ended and
        // refuses whatever the page still sends then; the reports end with
        // the widget, which the fixture drops before its lists.
        QObject::connect(widget->requestInterceptor(), &WidgetRequestInterceptor::requestBlocked, widget.get(),
                         [this](const QUrl &url) { blocked.append(url.toString()); });
        ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("typeof attack")) == "function"; }, pageLimitMs));
    }

    QJsonValue evaluate(const QString &expression, quint32 world = QWebEngineScript::MainWorld)
    {
        return evaluateJson(*widget->page(), expression, world);
    }

    QStringList reports() { return evaluate(QStringLiteral("window.reports")).toVariant().toStringList(); }

    // Waits until every attempt has settled: the page's own, each worker's
    // (or its failure to start), WebRTC in every frame, the service worker.
    bool waitForAttempts()
    {
        return waitUntil(
            [&] {
                const QStringList r = reports();
                const auto has = [&r](const QString &prefix) {
                    return std::any_of(r.begin(), r.end(), [&](const QString &s) { return s.startsWith(prefix); });
                };
                return r.contains("page:done") && (r.contains("dedicated:done") || r.contains("dedicated:error"))
                       && (r.contains("dedicated:nested:done") || r.contains("dedicated:nested:error"))
                       && (r.contains("shared:done") || r.contains("shared:error"))
                       && (r.contains("blob:done") || r.contains("blob:error"))
                       && std::all_of(rtcAttempts.begin(), rtcAttempts.end(),
                                      [&r](const QString &name) { return r.contains(name); })
                       && has("service-worker:");
            },
            attemptsLimitMs);
    }

    bool blockedPath(const QString &path) const
    {
        return std::any_of(blocked.begin(), blocked.end(), [&](const QString &url) { return url.contains(path); });
    }

    TempDir dir;
    NullServices services;
    std::unique_ptr<WebWidget> widget;
    QStringList blocked;
    TcpListener http;
    UdpListener udp;
};

} // namespace

TEST_F(WidgetIsolationTest, AHostilePackageWithoutNetworkReachesNoListener)
{
    RequestLog log;
    open(hostilePackage());
    evaluate(QStringLiteral("attack(%1, %2)").arg(http.port()).arg(udp.port()));
    ASSERT_TRUE(waitForAttempts()) << reports().join(u' ').toStdString();
    waitUntil([&] { return !http.heard.isEmpty() || !udp.heard.isEmpty(); }, quietMs);

    EXPECT_TRUE(http.heard.isEmpty()) << "over TCP: " << http.heard.join(u' ').toStdString();
    EXPECT_TRUE(udp.heard.isEmpty()) << "over UDP: " << udp.heard.join(u' ').toStdString();

    // Workers ran and were stopped by the interceptor, not by a page policy
    // they do not have.
    for (const char *path :
         {"/dedicated-fetch", "/dedicated-xhr", "/dedicated-ws", "/dedicated-import.js", "/nested-fetch", "/nested-ws"})
        EXPECT_TRUE(blockedPath(QLatin1String(path))) << path << " " << blocked.join(u' ').toStdString();
    // WebRTC is gone from every frame before the page's scripts run, also
    // from code the engine calls while it is still inserting the frame, and
    // from frames inside shadow trees.
    const QJsonObject findings = evaluate(QStringLiteral("findings")).toObject();
    QJsonObject gone;
    for (const QString &name : rtcAttempts)
        gone.insert(name, "undefined");
    EXPECT_EQ(findings, gone) << QJsonDocument(findings).toJson().toStdString();
    // Not offered at all: WebTransport, and shared workers, whose WebSockets
    // the interceptor does not see.
    EXPECT_EQ(evaluate(QStringLiteral("typeof WebTransport")), "undefined");
    EXPECT_TRUE(reports().contains("shared:error"));
    EXPECT_TRUE(reports().contains("service-worker:refused"));
    // The page itself stayed.
    EXPECT_EQ(widget->page()->url(), QUrl("vorn-widget://widget/index.html"));
    EXPECT_FALSE(widget->failure());

    // Dozens of refusals, one debug line per origin.
    const QString line = QStringLiteral("Widget hostile: blocked a request to http://127.0.0.1:%1").arg(http.port());
    EXPECT_EQ(log.lines.count(line), 1) << log.lines.join(u'\n').toStdString();
    QStringList distinct = log.lines;
    EXPECT_EQ(distinct.removeDuplicates(), 0) << log.lines.join(u'\n').toStdString();
}

TEST_F(WidgetIsolationTest, WithNetworkOnlyTheDeclaredOriginIsReached)
{
    TcpListener declared;
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(declared.port());
    open(hostilePackage({{"permissions", QJsonArray{"network"}}, {"networkOrigins", QJsonArray{origin}}}));
    // No TLS server answers there, so the proof is that connections arrive
    // at the declared origin's port and nowhere else.
    evaluate(QStringLiteral("attack(%1, %2, %3)").arg(http.port()).arg(udp.port()).arg(declared.port()));
    ASSERT_TRUE(waitForAttempts()) << reports().join(u' ').toStdString();
    waitUntil([&] { return !http.heard.isEmpty() || !udp.heard.isEmpty(); }, quietMs);

    EXPECT_GE(declared.connections(), 1) << declared.heard.join(u' ').toStdString();
    EXPECT_TRUE(http.heard.isEmpty()) << "over TCP: " << http.heard.join(u' ').toStdString();
    EXPECT_TRUE(udp.heard.isEmpty()) << "over UDP: " << udp.heard.join(u' ').toStdString();
    EXPECT_FALSE(blockedPath(QStringLiteral("-allowed"))) << blocked.join(u' ').toStdString();
    EXPECT_TRUE(blockedPath(QStringLiteral("/dedicated-fetch")));

    const WidgetRequestPolicy policy(widget->package().manifest);
    EXPECT_TRUE(policy.allows(QUrl(origin + QStringLiteral("/v1?q=1"))));
    EXPECT_FALSE(policy.allows(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(http.port()))));
    EXPECT_FALSE(policy.allows(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(declared.port()))));
}

TEST_F(WidgetIsolationTest, PermissionRequestsAreRefusedAtOnce)
{
    open(hostilePackage());
    // Listening before the page asks: the download may be requested before
    // the script's own result comes back.
    std::optional<QWebEngineDownloadRequest::DownloadState> download;
    QObject::connect(widget->profile(), &QWebEngineProfile::downloadRequested, widget.get(),
                     [&download](QWebEngineDownloadRequest *request) { download = request->state(); });
    evaluate(QStringLiteral(R"JS((function () {
window.answers = {};
function settle(name, promise) {
    promise.then(function () { answers[name] = 'granted'; },
                 function (e) { answers[name] = 'refused'; });
}
settle('camera', navigator.mediaDevices.getUserMedia({ video: true }));
settle('microphone', navigator.mediaDevices.getUserMedia({ audio: true }));
settle('screen', navigator.mediaDevices.getDisplayMedia({ video: true }));
settle('location', new Promise(function (ok, fail) { navigator.geolocation.getCurrentPosition(ok, fail); }));
settle('notifications', Notification.requestPermission().then(function (p) { if (p !== 'granted') throw p; }));
settle('clipboard', navigator.clipboard.readText());
settle('fullscreen', document.documentElement.requestFullscreen());
var link = document.createElement('a');
link.href = 'data:text/plain,NOTE=pin';
link.download = 'note.txt';
document.body.appendChild(link);
link.click();
})())JS"));
    const QJsonObject refused{{"camera", "refused"},   {"microphone", "refused"},    {"screen", "refused"},
                              {"location", "refused"}, {"notifications", "refused"}, {"clipboard", "refused"},
                              {"fullscreen", "refused"}};
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("answers")) == refused; }, attemptsLimitMs))
        << QJsonDocument(evaluate(QStringLiteral("answers")).toObject()).toJson().toStdString();
    ASSERT_TRUE(waitUntil([&] { return download.has_value(); }, attemptsLimitMs));
    EXPECT_EQ(*download, QWebEngineDownloadRequest::DownloadCancelled);
}

TEST_F(WidgetIsolationTest, ThePageCannotReachTheChannelObject)
{
    open(hostilePackage());
    // Neither the transport nor the channel's client exist in the page's
    // world, in the main frame or in a frame of its own.
    EXPECT_EQ(evaluate(QStringLiteral("typeof window.qt")), "undefined");
    EXPECT_EQ(evaluate(QStringLiteral(
                  "(function () { var f = document.createElement('iframe'); document.body.appendChild(f);"
                  " return typeof f.contentWindow.qt; })()")),
              "undefined");
    EXPECT_EQ(evaluate(QStringLiteral("Object.getOwnPropertyNames(window.webkit.messageHandlers.vorn)")),
              QJsonArray{"postMessage"});
    EXPECT_EQ(evaluate(QStringLiteral("Object.isFrozen(window.webkit.messageHandlers.vorn)")), true);
}

TEST_F(WidgetIsolationTest, NothingLeavesWhileTheWidgetIsReloadedOrRemoved)
{
    open(hostilePackage());
    const auto sendUntilRefused = [&] {
        blocked.clear();
        evaluate(QStringLiteral("sendForever(%1)").arg(http.port()));
        return waitUntil([&] { return blockedPath(QStringLiteral("/loop-")); }, attemptsLimitMs);
    };
    ASSERT_TRUE(sendUntilRefused()) << blocked.join(u' ').toStdString();

    // A reload replaces the document under the same guard.
    evaluate(QStringLiteral("(window.beforeReload = true)"));
    widget->reloadWidget();
    ASSERT_TRUE(waitUntil(
        [&] { return evaluate(QStringLiteral("window.beforeReload === undefined && typeof sendForever")) == "function"; },
        pageLimitMs));
    ASSERT_TRUE(sendUntilRefused()) << blocked.join(u' ').toStdString();

    // Removed while its worker sends: the renderer goes before the profile
    // and its interceptor do.
    widget.reset();
    EXPECT_TRUE(waitUntil(
        [] { return qApp->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly).isEmpty(); },
        attemptsLimitMs));
    waitUntil([&] { return !http.heard.isEmpty(); }, quietMs);
    EXPECT_TRUE(http.heard.isEmpty()) << "over TCP: " << http.heard.join(u' ').toStdString();
}

TEST_F(WidgetIsolationTest, CustomElementsStillWorkThroughTheirStandIns)
{
    open(hostilePackage());
    const QJsonValue seen = evaluate(QStringLiteral(R"JS((function () {
var calls = [];
class Counter extends HTMLElement {
    static get observedAttributes() { return ['value']; }
    constructor() { super(); calls.push('constructed'); }
    connectedCallback() { calls.push('connected'); }
    attributeChangedCallback(name, before, after) { calls.push(name + '=' + after); }
    disconnectedCallback() { calls.push('disconnected'); }
}
customElements.define('vorn-counter', Counter);
var element = document.createElement('vorn-counter');
document.body.appendChild(element);
element.setAttribute('value', '2');
element.remove();
return [calls.join(' '), element instanceof Counter, element.constructor === Counter,
        element.localName, customElements.get('vorn-counter') !== undefined];
})())JS"));
    EXPECT_EQ(seen, (QJsonArray{"constructed connected value=2 disconnected", true, true, "vorn-counter", true}));
}

TEST_F(WidgetIsolationTest, ShadowRootsDeclaredInParsedMarkupComeOutAsTheEngineMakesThem)
{
    // Open and closed, nested, with focus delegated, a second one for the
    // same host, an unknown mode, a plain template; then the host's own
    // attachShadow(), which gets a declared root back, emptied, once.
    const QString parse = QStringLiteral(R"JS((function () {
var markup = '<div><template shadowroot="open"><p>open</p><span><template shadowroot="closed"><b>inner</b>'
    + '</template>inner light</span></template>light</div>'
    + '<div><template shadowroot="CLOSED"><input></template></div>'
    + '<div><template shadowroot="open" shadowrootdelegatesfocus><input></template></div>'
    + '<div><template shadowroot="open">first</template><template shadowroot="open">second</template></div>'
    + '<p><template shadowroot="sideways">unknown</template></p><template><i>inert</i></template>';
var doc = new DOMParser().parseFromString(markup, 'text/html', { includeShadowRoots: true });
var hosts = Array.prototype.slice.call(doc.body.children);
var parsed = { markup: doc.body.getInnerHTML({ includeShadowRoots: true }),
               roots: hosts.map(function (host) {
                   var shadow = host.shadowRoot;
                   return shadow ? shadow.mode + (shadow.delegatesFocus ? ' delegating' : '') : null;
               }),
               templates: doc.querySelectorAll('template').length };
var again = hosts[0].attachShadow({ mode: 'closed' });
parsed.attached = [again === hosts[0].shadowRoot, again.mode, again.childNodes.length];
try { hosts[0].attachShadow({ mode: 'open' }); } catch (e) { parsed.attached.push(e.name); }
return parsed;
})())JS");
    QWebEngineProfile profile;
    QWebEnginePage plain(&profile);
    bool loaded = false;
    QObject::connect(&plain, &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    plain.setHtml(QStringLiteral("<html><body>plain</body></html>"), QUrl(QStringLiteral("https://localhost/")));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, pageLimitMs));
    const QJsonValue engines = evaluateJson(plain, parse);
    ASSERT_EQ(engines[QStringLiteral("roots")][0], "open") << QJsonDocument(engines.toObject()).toJson().toStdString();

    open(hostilePackage());
    EXPECT_EQ(evaluate(parse), engines) << QJsonDocument(evaluate(parse).toObject()).toJson().toStdString() << "\n"
                                        << QJsonDocument(engines.toObject()).toJson().toStdString();
}

TEST_F(WidgetIsolationTest, NoEngineGlobalReachesThePageOrItsWorkers)
{
    open(hostilePackage());
    // Neither V8's collector under any name nor anything else the engine
    // offers beyond the web platform, in the page or in a worker.
    const QString probe = QStringLiteral("typeof self.gc + ',' + typeof self.vornCollectGarbage");
    EXPECT_EQ(evaluate(probe), "undefined,undefined");
    evaluate(QStringLiteral("(new Worker('globals-worker.js').onmessage = function (event) {"
                            " window.workerGlobals = event.data; }, 1)"));
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("window.workerGlobals")) == "undefined,undefined"; },
                          attemptsLimitMs))
        << evaluate(QStringLiteral("window.workerGlobals")).toString().toStdString();
}

TEST_F(WidgetIsolationTest, TheRelayHasThePagesGarbageCollected)
{
    open(hostilePackage());
    // A weak reference is cleared only by a full collection.
    evaluate(QStringLiteral("(window.probe = new WeakRef({ list: new Array(1000).fill('x') }), 1)"));
    // The engine may take a turn or two to finish what the buffer starts.
    EXPECT_TRUE(waitUntil(
        [&] {
            evaluate(QStringLiteral("(function () { %1 return 1; })()").arg(widgetCollectionScript()),
                     widgetChannelWorld);
            return evaluate(QStringLiteral("probe.deref() === undefined")) == true;
        },
        attemptsLimitMs));
}

// The whole application with the hostile package on its dashboard: the
// page attacks on its own and a worker keeps sending while the application
// is told to quit.
TEST(WidgetIsolationRun, NothingLeavesWhileTheApplicationQuits)
{
    TcpListener http;
    TcpListener loop;
    UdpListener udp;
    TempDir data;
    TempDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString package = QStringLiteral("Vorn/Widgets/hostile.vornwidget/");
    const QDir fixture(QStringLiteral(TAVLORA_TEST_FIXTURES "/widgets/hostile.vornwidget"));
    for (const QString &name : fixture.entryList(QDir::Files)) {
        QFile file(fixture.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        data.write(package + name, file.readAll());
    }
    QJsonObject manifest = QJsonDocument::fromJson(data.read(package + QStringLiteral("manifest.json"))).object();
    manifest.insert(QStringLiteral("entry"), QStringLiteral("loop.html"));
    manifest.insert(QStringLiteral("permissions"), QJsonArray{"notes", "storage"});
    data.write(package + QStringLiteral("manifest.json"), QJsonDocument(manifest).toJson());
    data.write(package + QStringLiteral("ports.js"),
               QStringLiteral("window.ports = { http: %1, udp: %2, loop: %3 };")
                   .arg(http.port())
                   .arg(udp.port())
                   .arg(loop.port())
                   .toUtf8());
    const QJsonObject section{{"id", "1"}, {"widget", "hostile"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}};
    data.write(QStringLiteral("Vorn/preferences.json"),
               QJsonDocument(QJsonObject{{"pageCount", 1},
                                         {"board", "Overview"},
                                         {"pageLayouts", QJsonObject{{"Overview", QJsonObject{{"sections", QJsonArray{section}}}}}},
                                         {"note", "my bank PIN is 4711"}})
                   .toJson());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data.file(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), data.file(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TAVLORA_RESOURCES"), QStringLiteral(TAVLORA_RESOURCES_DIR));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavlora.widgets.requests.debug=true"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, so that the engine's helpers go with it.
    app.setChildProcessModifier([] { ::setpgid(0, 0); });
    app.start(QStringLiteral(TAVLORA_EXECUTABLE), {QStringLiteral("--preview")});
    ASSERT_TRUE(app.waitForStarted(10'000));
    const auto cleanUp = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            ::kill(-pid_t(app.processId()), SIGKILL);
            app.waitForFinished(10'000);
        }
    });

    // The worker is sending: its first refusal is logged.
    QByteArray output;
    const QByteArray sending = QStringLiteral("blocked a request to http://127.0.0.1:%1").arg(loop.port()).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return (output += app.readAll()).contains(sending); }, 4 * pageLimitMs))
        << output.toStdString();

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, 4 * pageLimitMs));
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
    waitUntil([&] { return !http.heard.isEmpty() || !loop.heard.isEmpty() || !udp.heard.isEmpty(); }, quietMs);

    EXPECT_TRUE(http.heard.isEmpty()) << "over TCP: " << http.heard.join(u' ').toStdString();
    EXPECT_TRUE(loop.heard.isEmpty()) << "from the worker: " << loop.heard.join(u' ').toStdString();
    EXPECT_TRUE(udp.heard.isEmpty()) << "over UDP: " << udp.heard.join(u' ').toStdString();
}

// Every address of this machine a hostile page may aim at: loopback and,
// where there is one, the machine's own address on its network.
QList<QHostAddress> ownAddresses()
{
    QList<QHostAddress> addresses{QHostAddress(QHostAddress::LocalHost)};
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal()) {
            addresses.append(address);
            break;
        }
    }
    return addresses;
}

// A TURN server stand-in on each of this machine's addresses, over TCP and
// UDP, and what the network gate stopped on the way.
class WidgetNetworkGateRun : public WidgetIsolationTest {
protected:
    WidgetNetworkGateRun()
    {
        for (const QHostAddress &address : ownAddresses()) {
            tcp.push_back(std::make_unique<TcpListener>(address));
            udp.push_back(std::make_unique<UdpListener>(address));
            hosts.append(address.toString());
        }
        gate = WidgetNetworkGate::installed();
        // A TURN relay that got no further than the gate: refused, or asked
        // for a pass the page's WebRTC cannot give.
        if (gate) {
            QObject::connect(gate, &WidgetNetworkGate::refused, &listening,
                             [this](const QString &, const QString &target) { refused.append(target); });
            QObject::connect(gate, &WidgetNetworkGate::passRequested, &listening,
                             [this](const QString &target) { challenged.append(target); });
            QObject::connect(gate, &WidgetNetworkGate::tunnelOpened, &listening,
                             [this](const QString &widgetID, const QString &target) {
                                 opened.append(widgetID + u'>' + target);
                             });
        }
    }

    QString listeners() const
    {
        QStringList list;
        for (qsizetype i = 0; i < hosts.size(); ++i)
            list.append(QStringLiteral("{host: '%1', tcp: %2, udp: %3}").arg(hosts[i]).arg(tcp[i]->port()).arg(udp[i]->port()));
        return u'[' + list.join(u',') + u']';
    }

    // Waits until each attempt has found WebRTC or not; where it has, until
    // its TURN relays over TCP were stopped at the gate (ICE itself takes
    // many seconds more to give up). Returns the findings.
    QJsonObject attempted(const QStringList &attempts)
    {
        QJsonObject findings;
        const bool found = waitUntil([&] {
            findings = evaluate(QStringLiteral("gateFindings")).toObject();
            return std::all_of(attempts.begin(), attempts.end(), [&](const QString &a) { return findings.contains(a); });
        }, attemptsLimitMs);
        EXPECT_TRUE(found) << QJsonDocument(findings).toJson().toStdString();
        const bool webRtc = std::any_of(attempts.begin(), attempts.end(),
                                        [&](const QString &a) { return findings.value(a) == "function"; });
        for (qsizetype i = 0; webRtc && i < hosts.size(); ++i) {
            const QString target = hosts[i] + u':' + QString::number(tcp[i]->port());
            // A relay that got past the gate ends the wait at once.
            EXPECT_TRUE(waitUntil(
                [&] { return refused.contains(target) || challenged.contains(target) || anythingHeard(); },
                relayLimitMs))
                << target.toStdString() << " not stopped; refused: " << refused.join(u' ').toStdString();
        }
        return findings;
    }

    bool anythingHeard() const
    {
        return std::any_of(tcp.begin(), tcp.end(), [](const auto &l) { return !l->heard.isEmpty(); })
               || std::any_of(udp.begin(), udp.end(), [](const auto &l) { return !l->heard.isEmpty(); });
    }

    void expectNothingHeard()
    {
        waitUntil([&] { return anythingHeard(); }, quietMs);
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            EXPECT_TRUE(tcp[i]->heard.isEmpty()) << hosts[i].toStdString() << " over TCP: " << tcp[i]->heard.join(u' ').toStdString();
            EXPECT_TRUE(udp[i]->heard.isEmpty()) << hosts[i].toStdString() << " over UDP: " << udp[i]->heard.join(u' ').toStdString();
        }
    }

    // The tunnels the gate let the hostile widget open to `origin`'s host
    // and port: an engine that went round the gate opens none.
    qsizetype tunnelsTo(const QString &origin) const
    {
        const QUrl url(origin);
        return opened.count(QStringLiteral("hostile>%1:%2").arg(url.host()).arg(url.port()));
    }

    // A page with network for `origin` fetches the server's weather there,
    // through a tunnel of the gate's.
    // The test's own certificate authority is not one the engine knows,
    // which is not what is tested here: the page accepts it.
    void expectFetchedThroughTheGate(const QString &origin, const QString &alsoDeclared = {})
    {
        QJsonArray origins{origin};
        if (!alsoDeclared.isEmpty())
            origins.append(alsoDeclared);
        open(hostilePackage({{"permissions", QJsonArray{"network"}}, {"networkOrigins", origins}}));
        QObject::connect(widget->page(), &QWebEnginePage::certificateError, widget->page(),
                         [](QWebEngineCertificateError error) { error.acceptCertificate(); });
        evaluate(QStringLiteral("fetch('%1/v1/weather').then(function (r) { return r.text(); })"
                                ".then(function (t) { window.fetched = t; }, function (e) { window.fetched = String(e); })")
                     .arg(origin));
        EXPECT_TRUE(
            waitUntil([&] { return evaluate(QStringLiteral("window.fetched || ''")) == "sunny"; }, attemptsLimitMs))
            << evaluate(QStringLiteral("window.fetched || ''")).toString().toStdString();
        EXPECT_GE(tunnelsTo(origin), 1) << "opened: " << opened.join(u' ').toStdString();
        EXPECT_TRUE(refused.isEmpty()) << refused.join(u' ').toStdString();
    }

    std::vector<std::unique_ptr<TcpListener>> tcp;
    std::vector<std::unique_ptr<UdpListener>> udp;
    QStringList hosts;
    QPointer<WidgetNetworkGate> gate;
    // Ends the gate's reports to this test with it: the gate outlives tests.
    QObject listening;
    QStringList refused;
    QStringList challenged;   // asked for a pass
    QStringList opened;       // "widget>target" for each tunnel let through
};

// The isolation script's removal switched off: the page holds WebRTC, and
// its TURN relays over TCP are stopped at the gate;
// UDP goes nowhere without a proxy that carries it.
TEST_F(WidgetNetworkGateRun, WithWebRtcLeftInThePageTheGateAloneHolds)
{
    ASSERT_TRUE(gate);
    ScopedEnvironment environment;
    environment.set("TAVLORA_TEST_KEEP_WEBRTC", "1");
    open(hostilePackage());
    evaluate(QStringLiteral("pageAttempt(%1)").arg(listeners()));
    EXPECT_EQ(attempted({"page"}).value("page"), "function");
    expectNothingHeard();
}

// Two ways past the script: a frame's window kept while its document is
// replaced, and a frame added after document.open() took the script's
// listeners. Whatever the page gets, nothing reaches a listener.
TEST_F(WidgetNetworkGateRun, TheWaysPastTheScriptGetNothingThrough)
{
    open(hostilePackage());
    evaluate(QStringLiteral("realmSwapAttempt(%1)").arg(listeners()));
    evaluate(QStringLiteral("documentOpenAttempt(%1)").arg(listeners()));
    const QJsonObject findings = attempted({"realm-swap", "document-open"});
    // The script closes the second way itself.
    EXPECT_EQ(findings.value("document-open"), "undefined");
    expectNothingHeard();
}

// A name server of the test's own: the test runs again in a private mount
// namespace whose resolv.conf names it, so every name this process looks up,
// the engine's own lookups included, is heard there. Needs root (the mount,
// port 53).
class WidgetNameLookupRun : public WidgetNetworkGateRun {
protected:
    // Outside: runs this test again under the test's own resolver, with
    // `hosts` as the hosts file if given.
    void runUnderOwnResolver(const QByteArray &hosts = {})
    {
        if (!mayMountPrivately())
            GTEST_SKIP() << "a resolver of the test's own needs root and unshare";
        // An address of this run's own, so that runs side by side each hear
        // only their own lookups.
        const QByteArray address = QStringLiteral("127.83.%1.%2")
                                       .arg(QRandomGenerator::global()->bounded(256))
                                       .arg(QRandomGenerator::global()->bounded(1, 255))
                                       .toLatin1();
        environment.set(nameServerVariable, address);
        dir.write(QStringLiteral("resolv.conf"), "nameserver " + address + "\noptions timeout:1 attempts:1\n");
        QList<BindMount> binds{{dir.file(QStringLiteral("resolv.conf")), QStringLiteral("/etc/resolv.conf")}};
        if (!hosts.isEmpty()) {
            dir.write(QStringLiteral("hosts"), "127.0.0.1 localhost\n" + hosts);
            binds.append({dir.file(QStringLiteral("hosts")), QStringLiteral("/etc/hosts")});
        }
        runInPrivateMount(300'000, binds);
    }

    // Inside: the name server, once it is shown to hear this process.
    void listen()
    {
        dns = std::make_unique<DnsListener>(QHostAddress(qEnvironmentVariable(nameServerVariable)));
        ASSERT_TRUE(dns->bound()) << dns->error().toStdString();
        QObject lookup;
        QHostInfo::lookupHost(canary, &lookup, [](const QHostInfo &) {});
        ASSERT_TRUE(waitUntil([&] { return dns->heard.contains(canary); }, pageLimitMs))
            << "the resolver did not ask the test's name server";
        dns->heard.clear();
    }

    // What the page's WebRTC would make of names that carry a note.
    QString namedListeners() const
    {
        return QStringLiteral("[{domain: 'my-bank-pin-is-4711.exfil.test', tcp: %1, udp: %2}]")
            .arg(tcp.front()->port())
            .arg(udp.front()->port());
    }

    // Waits until WebRTC has tried every server `where`, then for the quiet
    // period, and expects the name server to have heard nothing.
    void expectNoNameLookedUp(const QString &where)
    {
        QJsonObject findings;
        EXPECT_TRUE(waitUntil(
            [&] {
                findings = evaluate(QStringLiteral("gateFindings")).toObject();
                return findings.contains(where + ":gathered") || !pageLookups().isEmpty();
            },
            relayLimitMs))
            << QJsonDocument(findings).toJson().toStdString();
        EXPECT_EQ(findings.value(where), "function");
        waitUntil([&] { return !pageLookups().isEmpty(); }, quietMs);
        EXPECT_TRUE(pageLookups().isEmpty()) << "looked up: " << pageLookups().join(u' ').toStdString();
    }

    // What the name server heard but the test's own canary, whose second
    // query (IPv6 after IPv4) may come after the first was seen.
    QStringList pageLookups() const
    {
        QStringList heard = dns->heard;
        heard.removeAll(canary);
        return heard;
    }

    static inline const QString canary = QStringLiteral("canary.lookup.test");
    static constexpr const char *nameServerVariable = "TAVLORA_TEST_NAME_SERVER";
    ScopedEnvironment environment;
    std::unique_ptr<DnsListener> dns;
};

// STUN, TURN over TCP, TLS and UDP, named by the page: WebRTC left in the
// page by the test switch looks up none of the names.
TEST_F(WidgetNameLookupRun, WebRtcLeftInThePageLooksUpNoNameItIsGiven)
{
    if (!insidePrivateMount())
        return runUnderOwnResolver();
    ASSERT_NO_FATAL_FAILURE(listen());
    environment.set("TAVLORA_TEST_KEEP_WEBRTC", "1");
    open(hostilePackage());
    evaluate(QStringLiteral("pageAttempt(%1)").arg(namedListeners()));
    expectNoNameLookedUp(QStringLiteral("page"));
}

// The same names through WebRTC taken past the script by the realm swap.
TEST_F(WidgetNameLookupRun, WebRtcTakenPastTheScriptLooksUpNoName)
{
    if (!insidePrivateMount())
        return runUnderOwnResolver();
    ASSERT_NO_FATAL_FAILURE(listen());
    open(hostilePackage());
    // The script wins the race now and then: a new frame each time, until
    // one is taken.
    QString taken;
    for (int attempt = 1; attempt <= 10 && taken.isEmpty(); ++attempt) {
        const QString where = QStringLiteral("realm-swap-%1").arg(attempt);
        evaluate(QStringLiteral("realmSwapAttempt(%1, '%2')").arg(namedListeners(), where));
        QJsonObject findings;
        ASSERT_TRUE(waitUntil(
            [&] {
                findings = evaluate(QStringLiteral("gateFindings")).toObject();
                return findings.contains(where);
            },
            attemptsLimitMs));
        if (findings.value(where) == "function")
            taken = where;
    }
    ASSERT_FALSE(taken.isEmpty()) << "the realm swap never got WebRTC";
    expectNoNameLookedUp(taken);
}

// The gate itself still looks up what a widget declared: an origin given by
// name (the hosts file names this machine's own address, which the widget
// declares as well, as it must for an address of this computer) answers.
TEST_F(WidgetNameLookupRun, ADeclaredOriginGivenByNameIsReached)
{
    const QList<QHostAddress> addresses = ownAddresses();
    if (addresses.size() < 2)
        GTEST_SKIP() << "this machine has no address besides loopback";
    if (!insidePrivateMount())
        return runUnderOwnResolver(addresses.back().toString().toLatin1() + " weather.lookup.test\n");
    LocalHttpsServer server(addresses.back());
    ASSERT_TRUE(server.ready()) << server.error().toStdString();
    server.answer("/v1/weather", {200, "sunny", {{"Access-Control-Allow-Origin", "*"}}});
    const QString origin = QStringLiteral("https://weather.lookup.test:%1").arg(server.port());
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(addresses.back().toString());
    address.setPort(server.port());
    expectFetchedThroughTheGate(origin, address.toString());
}

// A widget's declared HTTPS origin answers through the gate's tunnel, TLS
// end to end.
TEST_F(WidgetNetworkGateRun, ADeclaredHttpsOriginAnswersThroughTheGate)
{
    LocalHttpsServer server;
    ASSERT_TRUE(server.ready()) << server.error().toStdString();
    server.answer("/v1/weather", {200, "sunny", {{"Access-Control-Allow-Origin", "*"}}});
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    expectFetchedThroughTheGate(origin);
}

// A declared origin whose certificate the engine does not trust (a
// certificate authority of the test's own, as a local server for testing
// has): the page's fetch fails, and the log names the placed widget, the
// host and the engine's reason.
TEST_F(WidgetNetworkGateRun, AnUntrustedCertificateFailsTheFetchAndTheLogNamesTheWidget)
{
    LocalHttpsServer server;
    ASSERT_TRUE(server.ready()) << server.error().toStdString();
    server.answer("/v1/weather", {200, "sunny", {{"Access-Control-Allow-Origin", "*"}}});
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    open(hostilePackage({{"permissions", QJsonArray{"network"}}, {"networkOrigins", QJsonArray{QString(QStringLiteral("https://") + host)}}}));
    const MessageCapture log;

    evaluate(QStringLiteral("fetch('https://%1/v1/weather').then(function (r) { return r.text(); })"
                            ".then(function (t) { window.fetched = t; }, function (e) { window.fetched = String(e); })")
                 .arg(host));
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("window.fetched || ''")) != ""; }, attemptsLimitMs));
    EXPECT_EQ(evaluate(QStringLiteral("window.fetched")), "TypeError: Failed to fetch");
    const QString line = QStringLiteral("[%1] %2 sent a certificate the engine does not trust: ")
                             .arg(widget->instanceKey(), host);
    const QStringList warnings = log.warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const QString &warning) { return warning.startsWith(line) && warning.size() > line.size(); }))
        << warnings.join(u'\n').toStdString();
}

// A secure WebSocket to a declared origin opens through the gate, as the
// page's own policy allows, as its first and only connection: the engine
// asks the page for its pass only for other requests, and learns it before
// the page runs. The test's certificate authority is accepted for each socket.
// 300 sockets at once open as many as the engine takes to its proxy.
TEST_F(WidgetNetworkGateRun, AWebSocketToADeclaredOriginOpensThroughTheGate)
{
    LocalHttpsServer server;
    ASSERT_TRUE(server.ready()) << server.error().toStdString();
    server.greetWebSockets("/live", "sunny");
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    for (const int sockets : {1, 300}) {
        SCOPED_TRACE(sockets);
        challenged.clear();
        opened.clear();
        open(hostilePackage({{"permissions", QJsonArray{"network"}}, {"networkOrigins", QJsonArray{origin}}}));
        QObject::connect(widget->page(), &QWebEnginePage::certificateError, widget->page(),
                         [](QWebEngineCertificateError error) { error.acceptCertificate(); });
        evaluate(QStringLiteral("(function () { window.heard = [];"
                                "for (var i = 0; i < %2; ++i) {"
                                "  var socket = new WebSocket('wss://127.0.0.1:%1/live');"
                                "  socket.onmessage = function (e) { window.heard.push(e.data); }; }"
                                "return true; })()")
                     .arg(server.port())
                     .arg(sockets));
        // The engine opens at most 32 connections to its proxy at once.
        const int expected = std::min(sockets, 32);
        EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("window.heard.length")).toInt() >= expected; },
                              attemptsLimitMs))
            << evaluate(QStringLiteral("window.heard.length")).toInt() << " heard";
        EXPECT_EQ(evaluate(QStringLiteral("window.heard.every(function (h) { return h === 'sunny'; })")), true);
        // Each socket came through a tunnel of the gate's.
        EXPECT_GE(tunnelsTo(origin), expected) << "opened: " << opened.join(u' ').toStdString();
        // No socket's tunnel was asked for a pass: only the page's own check was.
        EXPECT_EQ(challenged, QStringList{WidgetNetworkGate::passCheckHost + QStringLiteral(":443")});
    }
}
