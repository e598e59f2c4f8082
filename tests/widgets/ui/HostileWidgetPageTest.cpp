#include "widgets/ui/WebWidget.h"

#include "app/VornStore.h"
#include "widgets/WidgetBridge.h"
#include "widgets/ui/WidgetWebPage.h"

#include "support/ManualTime.h"
#include "support/PackageFixture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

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
for (var k = 0; k < 2000; ++k) Vorn.post({type: 'controls', items: items});
for (var i = 0; i < 10000; ++i)
    Vorn.post({type: 'command', id: 100 + i, method: 'storage.set', arguments: {key: 'k' + (i % 50), value: 'v' + i}});
window.flooded = true;
)JS";

constexpr char quietScript[] = "Vorn.post({type: 'ready'});";

QJsonValue evaluate(WebWidget &widget, const QString &expression)
{
    std::optional<QVariant> result;
    widget.page()->runJavaScript(QStringLiteral("JSON.stringify(") + expression + u')',
                                 [&result](const QVariant &value) { result = value; });
    waitUntil([&result] { return result.has_value(); });
    const QByteArray text = result.value_or(QVariant()).toString().toUtf8();
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

} // namespace

TEST(HostileWidgetPage, AFloodingPageIsThrottledWhileAnotherWidgetKeepsWorking)
{
    TempDir dir;
    dir.write(QStringLiteral("WidgetSDK/vorn.js"), recordingSdk);
    QJsonObject hostileManifest = validManifest(QStringLiteral("hostile"), QStringLiteral("Hostile"));
    hostileManifest.insert(QStringLiteral("permissions"), QJsonArray{"notes", "storage"});
    const QString hostileRoot = writePackage(
        dir, QStringLiteral("hostile.vornwidget"), hostileManifest,
        {{QStringLiteral("index.html"), "<script src=\"app.js\"></script>"}, {QStringLiteral("app.js"), floodScript}});
    QJsonObject quietManifest = validManifest(QStringLiteral("quiet"), QStringLiteral("Quiet"));
    quietManifest.insert(QStringLiteral("permissions"), QJsonArray{"notes"});
    const QString quietRoot = writePackage(
        dir, QStringLiteral("quiet.vornwidget"), quietManifest,
        {{QStringLiteral("index.html"), "<script src=\"app.js\"></script>"}, {QStringLiteral("app.js"), quietScript}});

    ManualTime time;
    VornStore::Setup setup;
    setup.directory = dir.file(QStringLiteral("Vorn"));
    setup.resources = dir.path();
    setup.clock = &time;
    setup.scheduler = &time;
    setup.startTimer = false;
    VornStore store(std::move(setup));
    store.updatePreferences([](Preferences &p) { p.note = QStringLiteral("keep me"); });
    StoreWidgetServices services(store);

    const QString sdk = dir.file(QStringLiteral("WidgetSDK"));
    WebWidget quiet(WidgetPackage::read(quietRoot, false).value(), sdk, std::nullopt, services);
    WebWidget hostile(WidgetPackage::read(hostileRoot, false).value(), sdk, QStringLiteral("hostile@A"), services);
    quiet.resize(300, 200);
    hostile.resize(300, 200);
    ASSERT_TRUE(waitUntil([&] { return evaluate(quiet, QStringLiteral("Vorn.states.length")).toInt() >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return evaluate(hostile, QStringLiteral("window.flooded === true")).toBool(); }));
    ASSERT_TRUE(waitUntil([&] { return hostile.coordinator().droppedMessages() > 0; }));

    // The other widget still gets its pushes.
    store.updatePreferences([](Preferences &p) { p.note = QStringLiteral("after the flood"); });
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(quiet, QStringLiteral("Vorn.states[Vorn.states.length - 1].note"))
            == QJsonValue(QStringLiteral("after the flood"));
    }));

    // Far fewer than the posted messages were handled; the rest were dropped
    // and counted, and every dropped command was answered.
    EXPECT_GT(hostile.coordinator().droppedMessages(), 5000);
    const QJsonArray replies = evaluate(hostile, QStringLiteral("Vorn.replies")).toArray();
    EXPECT_GT(replies.size(), 5000);
    for (const QJsonValue &reply : replies)
        EXPECT_TRUE(reply.toObject().contains(QStringLiteral("ok")));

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
