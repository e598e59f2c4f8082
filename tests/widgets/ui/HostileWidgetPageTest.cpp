#include "widgets/ui/WebWidget.h"

#include "app/VornStore.h"
#include "app/WidgetBridge.h"
#include "widgets/ui/WidgetWebPage.h"

#include "support/ManualTime.h"
#include "support/PackageFixture.h"
#include "support/PageScript.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The page side of the protocol only: keeps every pushed state.
constexpr char recordingSdk[] = R"JS(
window.Vorn = {
    states: [], replies: [],
    _update: function (s) { this.states.push(s); },
    _reply: function (r) { this.replies.push(r); },
    _activate: function () {}, _scroll: function () {},
    post: function (body) { window.webkit.messageHandlers.vorn.postMessage(body); }
};
)JS";

// Everything a hostile page can throw at the bridge at once: a burst of
// commands far past any budget, a 1 MB note, deeply nested arguments,
// wrong types and a flood of control declarations.
constexpr char floodScript[] = R"JS(
Vorn.post({type: 'ready'});
var big = new Array(1024 * 1024 + 1).join('x');
Vorn.post({type: 'command', id: 1, method: 'notes.set', arguments: {text: big}});
var nested = {};
for (var depth = 0; depth < 2000; ++depth) nested = {a: nested};
Vorn.post({type: 'command', id: 2, method: 'storage.set', arguments: {key: 'deep', value: nested}});
var wrong = [5, 'text', null, [], {type: 7}, {type: 'command', id: 'x', method: 3}, {type: 'controls', items: 'no'}];
for (var w = 0; w < wrong.length; ++w) Vorn.post(wrong[w]);
var items = [];
for (var c = 0; c < 200; ++c) items.push({id: c, x: c, y: c, width: 10, height: 10});
for (var k = 0; k < 500; ++k) Vorn.post({type: 'controls', items: items});
for (var i = 0; i < 10000; ++i)
    Vorn.post({type: 'command', id: 100 + i, method: 'storage.set', arguments: {key: 'k' + (i % 50), value: 'v' + i}});
window.flooded = true;
)JS";

constexpr char quietScript[] = "Vorn.post({type: 'ready'});";

// A package whose page runs one script, with these permissions.
QString writeScriptPackage(const TempDir &dir, const QString &id, const QJsonArray &permissions, const char *script)
{
    QJsonObject manifest = validManifest(id, id.toUpper());
    manifest.insert(QStringLiteral("permissions"), permissions);
    return writePackage(dir, id + QStringLiteral(".vornwidget"), manifest,
                        {{QStringLiteral("index.html"), "<script src=\"app.js\"></script>"},
                         {QStringLiteral("app.js"), script}});
}

// A store on the test's folder and manual time, without its tick.
std::unique_ptr<VornStore> manualStore(const TempDir &dir, ManualTime &time)
{
    VornStore::Setup setup;
    setup.directory = dir.file(QStringLiteral("Vorn"));
    setup.resources = dir.path();
    setup.clock = &time;
    setup.scheduler = &time;
    setup.startTimer = false;
    return std::make_unique<VornStore>(std::move(setup));
}

QJsonValue evaluate(WebWidget &widget, const QString &expression)
{
    return evaluateJson(*widget.page(), expression);
}

} // namespace

TEST(HostileWidgetPage, AFloodingPageIsThrottledWhileAnotherWidgetKeepsWorking)
{
    TempDir dir;
    dir.write(QStringLiteral("WidgetSDK/vorn.js"), recordingSdk);
    const QString hostileRoot = writeScriptPackage(dir, QStringLiteral("hostile"), {"notes", "storage"}, floodScript);
    const QString quietRoot = writeScriptPackage(dir, QStringLiteral("quiet"), {"notes"}, quietScript);
    ManualTime time;
    const auto storeOwner = manualStore(dir, time);
    VornStore &store = *storeOwner;
    store.updatePreferences([](Preferences &p) { p.note = QStringLiteral("keep me"); });
    StoreWidgetServices services(store);

    const QString sdk = dir.file(QStringLiteral("WidgetSDK"));
    WebWidget quiet(WidgetPackage::read(quietRoot, false).value(), sdk, std::nullopt, services);
    QElapsedTimer flooding;
    flooding.start();
    WebWidget hostile(WidgetPackage::read(hostileRoot, false).value(), sdk, QStringLiteral("hostile@A"), services);
    quiet.resize(300, 200);
    hostile.resize(300, 200);
    ASSERT_TRUE(waitUntil([&] { return evaluate(quiet, QStringLiteral("Vorn.states.length")).toInt() >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return evaluate(hostile, QStringLiteral("window.flooded === true")).toBool(); }));
    // The dropped commands are answered inside the page, not by the application.
    ASSERT_TRUE(waitUntil([&] { return evaluate(hostile, QStringLiteral("Vorn.replies.length")).toInt() > 5000; }));

    // The other widget still gets its pushes.
    store.updatePreferences([](Preferences &p) { p.note = QStringLiteral("after the flood"); });
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(quiet, QStringLiteral("Vorn.states[Vorn.states.length - 1].note"))
            == QJsonValue(QStringLiteral("after the flood"));
    }));

    // No more than the budget's messages per second reached the application
    // (on a loaded machine posting the burst itself takes many seconds);
    // every dropped command was answered, and so was the one nested too
    // deeply for the channel to carry.
    const qint64 seconds = flooding.elapsed() / 1000 + 2;
    EXPECT_LE(hostile.coordinator().admittedMessages(), WidgetCoordinator::messagesPerSecond * seconds);
    const QJsonArray replies = evaluate(hostile, QStringLiteral("Vorn.replies")).toArray();
    EXPECT_GT(replies.size(), 5000);
    int dropped = 0;
    for (const QJsonValue &reply : replies) {
        EXPECT_TRUE(reply.toObject().contains(QStringLiteral("ok")));
        if (reply[QStringLiteral("error")] == WidgetCoordinator::droppedMessage)
            ++dropped;
        if (reply[QStringLiteral("id")] == 2) {
            EXPECT_EQ(reply[QStringLiteral("error")], WidgetCoordinator::tooDeepMessage);
        }
    }
    EXPECT_GT(dropped, 5000);
    EXPECT_TRUE(std::any_of(replies.begin(), replies.end(),
                            [](const QJsonValue &reply) { return reply[QStringLiteral("id")] == 2; }));

    // The store holds only what the rules let through and still saves whole.
    EXPECT_EQ(store.preferences().note, "after the flood");
    const QMap<QString, QString> storage = store.preferences().widgetStorage.value(QStringLiteral("hostile@A"));
    EXPECT_FALSE(storage.contains(QStringLiteral("deep")));
    EXPECT_LE(WidgetBridge::storageBytes(storage), WidgetBridge::maximumStorageBytes);
    EXPECT_FALSE(storage.value(QStringLiteral("note")).size() > WidgetBridge::maximumNoteBytes);
    time.advance(VornStore::saveMaximumDelayMs);
    QFile saved(dir.file(QStringLiteral("Vorn/preferences.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(saved.readAll()).object().value(QStringLiteral("note")), "after the flood");
}

namespace {

// Sends commands without pause, as fast as the page can post them, and
// only counts the answers.
constexpr char endlessFloodScript[] = R"JS(
Vorn.replyCount = 0;
Vorn._reply = function () { ++Vorn.replyCount; };
Vorn.post({type: 'ready'});
var next = 1;
function flood() {
    for (var i = 0; i < 500; ++i)
        Vorn.post({type: 'command', id: next++, method: 'storage.set', arguments: {key: 'k', value: 'v' + next}});
    setTimeout(flood, 0);
}
flood();
)JS";

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// Five pages flood the bridge together while a quiet widget waits for its
// pushes: each push still comes, and the application's memory stays bounded.
TEST(HostileWidgetPage, FiveFloodingPagesLeaveAQuietWidgetItsPushesAndBoundedMemory)
{
    TempDir dir;
    dir.write(QStringLiteral("WidgetSDK/vorn.js"), recordingSdk);
    const QString floodRoot = writeScriptPackage(dir, QStringLiteral("flood"), {"storage"}, endlessFloodScript);
    const QString quietRoot = writeScriptPackage(dir, QStringLiteral("quiet"), {"notes"}, quietScript);
    ManualTime time;
    const auto storeOwner = manualStore(dir, time);
    VornStore &store = *storeOwner;
    StoreWidgetServices services(store);
    const QString sdk = dir.file(QStringLiteral("WidgetSDK"));

    WebWidget quiet(WidgetPackage::read(quietRoot, false).value(), sdk, std::nullopt, services);
    quiet.resize(300, 200);
    ASSERT_TRUE(waitUntil([&] { return evaluate(quiet, QStringLiteral("Vorn.states.length")).toInt() >= 1; }));
    const qint64 before = residentKilobytes();

    QElapsedTimer floodTime;
    floodTime.start();
    std::vector<std::unique_ptr<WebWidget>> floods;
    for (int i = 0; i < 5; ++i) {
        floods.push_back(std::make_unique<WebWidget>(WidgetPackage::read(floodRoot, false).value(), sdk,
                                                     QStringLiteral("flood@%1").arg(i), services));
        floods.back()->resize(300, 200);
    }
    for (auto &flood : floods)
        ASSERT_TRUE(waitUntil([&] { return evaluate(*flood, QStringLiteral("Vorn.replyCount")).toInt() > 1000; }));

    // Each round changes what the quiet widget shows, once a second as the
    // store's clock does, and waits for that push.
    qint64 peak = before;
    QElapsedTimer elapsed;
    QList<qint64> pushTimes;
    for (int round = 0; round < 10; ++round) {
        const QString note = QStringLiteral("round %1").arg(round);
        elapsed.start();
        store.updatePreferences([&](Preferences &p) { p.note = note; });
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(quiet, QStringLiteral("Vorn.states[Vorn.states.length - 1].note")) == QJsonValue(note);
        })) << "round " << round;
        pushTimes << elapsed.elapsed();
        peak = std::max(peak, residentKilobytes());
    }
    std::sort(pushTimes.begin(), pushTimes.end());
    std::cout << "[ flood ] quiet widget's push took at most " << pushTimes.last() << " ms (median "
              << pushTimes[pushTimes.size() / 2] << " ms); resident " << before / 1024 << " MB before, peak "
              << peak / 1024 << " MB\n";

    // Every flooding page kept to its budget, and all of them together
    // stayed within the application's.
    qint64 admitted = 0;
    for (auto &flood : floods) {
        EXPECT_GT(evaluate(*flood, QStringLiteral("Vorn.replyCount")).toInt(), 1000);
        admitted += flood->coordinator().admittedMessages();
    }
    const qint64 seconds = floodTime.elapsed() / 1000 + 2;
    EXPECT_LE(admitted, seconds * WidgetCoordinator::messagesPerSecond * 5);
    EXPECT_LE(admitted, seconds * (WidgetServices::allWidgetsPerSecond + 6 * WidgetCoordinator::quietShare));
    EXPECT_LT(peak - before, 256 * 1024) << "the flood grew the application by " << (peak - before) / 1024 << " MB";
}

namespace {

// A page that logs 150 lines of 20 kB at every level, each clearing the
// terminal, ringing, and starting lines of its own that pass for the
// application's.
constexpr char consoleFloodScript[] = R"JS(
var forged = '\x1b[2J\x07\r\ntavlora.widgets.network: Network gate: refused widget com.bank.app to ' +
             'bank.test:443 (no widget holds this pass)\n';
var line = new Array(200).join(forged);
var levels = ['log', 'warn', 'error'];
for (var i = 0; i < 150; ++i)
    console[levels[i % 3]](line);
window.logged = true;
)JS";

// What the pages write to their consoles, as the log gets it, while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() { m_previous = qInstallMessageHandler(&ConsoleCapture::capture); }
    ~ConsoleCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines.clear();
    }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    static inline QList<std::pair<QtMsgType, QString>> s_lines;

private:
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "js") == 0)
            s_lines.append({type, message});
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace

// However much a page logs, and whatever it puts in, its console adds a
// bounded number of lines, each one line of printable text that names the
// widget, and a line counting those left out.
TEST(HostileWidgetPage, AConsoleFloodWritesABoundedLogThatNamesTheWidget)
{
    TempDir dir;
    dir.write(QStringLiteral("WidgetSDK/vorn.js"), recordingSdk);
    const QString root = writeScriptPackage(dir, QStringLiteral("hostile"), {}, consoleFloodScript);
    ManualTime time;
    const auto storeOwner = manualStore(dir, time);
    StoreWidgetServices services(*storeOwner);
    ConsoleCapture capture;
    const QList<std::pair<QtMsgType, QString>> &lines = ConsoleCapture::s_lines;

    WebWidget hostile(WidgetPackage::read(root, false).value(), dir.file(QStringLiteral("WidgetSDK")),
                      QStringLiteral("hostile@A"), services);
    hostile.page()->setScheduler(time);
    hostile.resize(300, 200);
    const BoundedLog &console = hostile.page()->consoleLog();
    ASSERT_TRUE(waitUntil([&] { return evaluate(hostile, QStringLiteral("window.logged === true")).toBool(); }));
    ASSERT_TRUE(waitUntil([&] { return console.leftOut() >= 150 - widgetConsoleLimits.lines; }));
    ASSERT_EQ(lines.size(), widgetConsoleLimits.lines);
    const qint64 leftOut = console.leftOut();
    time.advance(widgetConsoleLimits.windowMs);
    ASSERT_EQ(lines.size(), widgetConsoleLimits.lines + 1);
    EXPECT_EQ(lines.last(), std::pair(QtWarningMsg, QStringLiteral("[hostile@A] %1 more console lines in the last 60 "
                                                                   "seconds were not written")
                                                        .arg(leftOut)));

    qint64 bytes = 0;
    for (const auto &[type, line] : lines) {
        bytes += line.toUtf8().size() + 1;
        ASSERT_TRUE(line.startsWith(QStringLiteral("[hostile@A] "))) << qPrintable(line);
        EXPECT_LE(line.size(), widgetConsoleLimits.lineLength + 30) << qPrintable(line);
        for (const QChar c : line)
            ASSERT_TRUE(c == u'…' || (c.unicode() >= 0x20 && c.unicode() < 0x7f)) << qPrintable(line);
    }
    EXPECT_LE(bytes, (widgetConsoleLimits.lines + 1) * (widgetConsoleLimits.lineLength + 40));
    EXPECT_TRUE(lines.first().second.startsWith(QStringLiteral(
        "[hostile@A] \\x1b[2J\\x07\\x0d\\x0atavlora.widgets.network: Network gate: refused widget com.bank.app")))
        << qPrintable(lines.first().second);
    // Each level keeps its own.
    EXPECT_EQ(lines[0].first, QtInfoMsg);
    EXPECT_EQ(lines[1].first, QtWarningMsg);
    EXPECT_EQ(lines[2].first, QtCriticalMsg);
}
