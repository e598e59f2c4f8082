/*
 * Tests the widget SDK script in a page that PageHarness loads from a temporary package. The SDK
 * reaches the host only by posting typed messages (ready, command, controls), which the harness
 * records and the tests read back. The host reaches the SDK through Vorn._reply, _update,
 * _activate and _scroll, which the tests call by evaluating script in the page. SdkPage writes
 * kPage and kManifest and loads the index page; its helpers count messages and find a control's id
 * by its position. The last test checks that the harness's content policy really refuses inline
 * scripts and remote images.
 */
#include "PageHarness.h"
#include "support/TempDir.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using tavlora::test::PageHarness;
using tavlora::test::TempDir;

namespace {

// A page with controls in every situation the SDK must judge: plain, disabled,
// hidden, half scrolled out of a list, outside the page; and a text area.
const char *kPage = R"(<!doctype html>
<html><head><style>
body { margin: 0; }
button, textarea { position: absolute; width: 100px; height: 60px; margin: 0; }
#list { position: absolute; left: 0; top: 200px; width: 200px; height: 100px; overflow-y: auto; }
#list div { height: 400px; }
#inlist { position: absolute; left: 10px; top: 70px; }
</style><script src="_vorn/vorn.js"></script></head>
<body>
<button id="a" data-vorn-control style="left: 10px; top: 10px">A</button>
<button id="b" data-vorn-control disabled style="left: 120px; top: 10px">B</button>
<button id="c" data-vorn-control hidden style="left: 230px; top: 10px">C</button>
<button id="far" data-vorn-control style="left: 900px; top: 10px">Far</button>
<textarea id="t" data-vorn-control style="left: 300px; top: 100px"></textarea>
<div id="list"><div><button id="inlist" data-vorn-control>In list</button></div></div>
<button id="plain" style="left: 10px; top: 400px">Not a control</button>
</body></html>)";

// A manifest whose entry is the index page written beside it and which asks for no permissions.
const char *kManifest = R"({"apiVersion": 1, "id": "sdk-test", "name": "SDK test", "version": "1",
"author": "", "entry": "index.html", "permissions": []})";

struct SdkPage {
    TempDir dir;
    std::unique_ptr<PageHarness> harness;

    // stubFirst goes to PageHarness as stubBeforeSdk; only the test that holds messages passes
    // false.
    explicit SdkPage(bool stubFirst = true)
    {
        dir.write(QStringLiteral("index.html"), kPage);
        dir.write(QStringLiteral("manifest.json"), kManifest);
        PageHarness::Options options;
        options.packageFolder = dir.path();
        options.stubBeforeSdk = stubFirst;
        harness = std::make_unique<PageHarness>(options);
        // EXPECT rather than ASSERT, because a constructor cannot return from the test; a failed
        // load is reported and the test goes on.
        EXPECT_TRUE(harness->load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    }

    // Counts posted messages of one type; each comparison adds 0 or 1.
    int count(const QString &type)
    {
        int n = 0;
        for (const QJsonObject &m : harness->posted())
            n += m.value(QStringLiteral("type")).toString() == type;
        return n;
    }

    // Returns an empty object when no item in the message carries the id.
    QJsonObject controlOf(const QJsonObject &message, int id)
    {
        for (const QJsonValue &v : message.value(QStringLiteral("items")).toArray())
            if (v.toObject().value(QStringLiteral("id")).toInt() == id)
                return v.toObject();
        return {};
    }

    // Finds an element's control id by position: it reads the element's bounding rect and returns
    // the id of the item whose x and y lie within half a pixel of the rect's left and top. Returns
    // -1 when nothing matches.
    int idOf(const QString &elementId)
    {
        // Controls are numbered in document order as the SDK first meets them.
        const QJsonObject controls = harness->waitForPosted(QStringLiteral("controls"));
        const QJsonValue rect = harness->evalJson(QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                                ".getBoundingClientRect();return [r.left,r.top];})()")
                                                      .arg(elementId));
        for (const QJsonValue &v : controls.value(QStringLiteral("items")).toArray()) {
            const QJsonObject o = v.toObject();
            // Left and top are raised to 0 before comparing, so a rect starting above or left of
            // the page matches an item placed at the page edge.
            if (qAbs(o.value(QStringLiteral("x")).toDouble() - qMax(0.0, rect[0].toDouble())) < 0.5
                && qAbs(o.value(QStringLiteral("y")).toDouble() - qMax(0.0, rect[1].toDouble())) < 0.5)
                return o.value(QStringLiteral("id")).toInt();
        }
        return -1;
    }
};

TEST(WidgetSdk, PostsReadyOnceAndPairsRepliesWithCommandsInAnyOrder)
{
    SdkPage page;
    ASSERT_FALSE(page.harness->waitForPosted(QStringLiteral("ready")).isEmpty());
    EXPECT_TRUE(page.harness->consoleErrors().isEmpty()) << page.harness->consoleErrors().join('\n').toStdString();

    // Three commands: one with no arguments, one with an object and one with an array, each
    // settling into its own slot of __results.
    page.harness->eval(QStringLiteral(
        "window.__results = {};"
        "Vorn.command('focus.toggle').then(function (v) { __results.first = 'ok:' + v; });"
        "Vorn.command('storage.set', {key: 'k', value: 'v'}).then(null, function (e) { __results.second = 'error:' + e.message; });"
        "Vorn.command('notes.set', [1, 2]).then(null, function (e) { __results.third = 'error:' + e.message; });"));

    QList<QJsonObject> commands;
    for (const QJsonObject &m : page.harness->posted())
        if (m.value(QStringLiteral("type")) == QStringLiteral("command"))
            commands << m;
    ASSERT_EQ(commands.size(), 3);
    const QJsonValue firstId = commands[0].value(QStringLiteral("id"));
    const QJsonValue secondId = commands[1].value(QStringLiteral("id"));
    const QJsonValue thirdId = commands[2].value(QStringLiteral("id"));
    // Each id must travel as a JSON number holding a whole value, since the replies below hand it
    // back as an integer.
    for (const QJsonValue &id : {firstId, secondId, thirdId}) {
        ASSERT_TRUE(id.isDouble());
        EXPECT_EQ(id.toDouble(), double(id.toInteger()));
    }
    EXPECT_NE(firstId, secondId);
    EXPECT_NE(secondId, thirdId);
    EXPECT_EQ(commands[0].value(QStringLiteral("method")).toString(), QStringLiteral("focus.toggle"));
    // A command called without arguments carries no arguments key at all.
    EXPECT_FALSE(commands[0].contains(QStringLiteral("arguments")));
    EXPECT_EQ(commands[1].value(QStringLiteral("arguments")).toObject().value(QStringLiteral("key")).toString(),
              QStringLiteral("k"));
    // Arguments must be an object; anything else is left out.
    EXPECT_FALSE(commands[2].contains(QStringLiteral("arguments")));

    // Replies arrive out of order, one for an unknown id among them.
    page.harness->eval(QStringLiteral("Vorn._reply({id: %1, ok: false, error: 'Widget storage is limited to 64 KB'});"
                                      "Vorn._reply({id: 9999, ok: true});"
                                      "Vorn._reply({id: %2, ok: false});"
                                      "Vorn._reply({id: %3, ok: true});")
                           .arg(secondId.toInteger())
                           .arg(thirdId.toInteger())
                           .arg(firstId.toInteger()));
    // Promise callbacks run later than the replies, so this polls until all three slots are
    // filled.
    ASSERT_TRUE(page.harness->waitFor([&] {
        return page.harness->evalJson(QStringLiteral("Object.keys(__results).length")).toInt() == 3;
    }));
    const QJsonObject results = page.harness->evalJson(QStringLiteral("__results")).toObject();
    EXPECT_EQ(results.value(QStringLiteral("first")).toString(), QStringLiteral("ok:true"));
    EXPECT_EQ(results.value(QStringLiteral("second")).toString(),
              QStringLiteral("error:Widget storage is limited to 64 KB"));
    // A failed reply with no error text rejects with the SDK's own message.
    EXPECT_EQ(results.value(QStringLiteral("third")).toString(), QStringLiteral("error:The command failed"));

    // A second reply for the same id changes nothing.
    page.harness->eval(QStringLiteral("Vorn._reply({id: %1, ok: false, error: 'late'})").arg(firstId.toInteger()));
    // The first promise has already settled, so the late failure cannot change it.
    EXPECT_EQ(page.harness->evalJson(QStringLiteral("__results.first")).toString(), QStringLiteral("ok:true"));
    // All of this traffic still produced only one ready message.
    EXPECT_EQ(page.count(QStringLiteral("ready")), 1);
}

TEST(WidgetSdk, KeepsTheLatestStateForSubscribers)
{
    SdkPage page;
    page.harness->waitForPosted(QStringLiteral("ready"));
    page.harness->eval(QStringLiteral(
        "window.__seen = [];"
        "window.__stop = Vorn.subscribe(function (s) { __seen.push('early:' + s.now); });"));
    // Before the host sends anything, Vorn.state is null, not an empty object.
    EXPECT_EQ(page.harness->evalJson(QStringLiteral("Vorn.state")), QJsonValue(QJsonValue::Null));

    QJsonObject state{{"apiVersion", 1},
                      {"now", 1000.5},
                      {"theme", QJsonObject{{"accent", "#ffc26e"}, {"primary", "#edf0e6"}, {"mode", "dark"}}},
                      {"touchMode", true}};
    page.harness->update(state);
    // The second subscriber throws, and the third is added after a state exists. The expected list
    // below shows that the throw stops no one and that a late subscriber is called at once with
    // the current state. The list runs early:1000.5 from the update, then late:1000.5 from
    // subscribing.
    page.harness->eval(QStringLiteral(
        "Vorn.subscribe(function () { throw new Error('broken subscriber'); });"
        "Vorn.subscribe(function (s) { __seen.push('late:' + s.now); });"));
    // touchMode true puts the vorn-touch class on the root element.
    EXPECT_TRUE(page.harness->eval(QStringLiteral("document.documentElement.classList.contains('vorn-touch')"))
                    .toBool());
    state["now"] = 2000;
    page.harness->update(state);
    // Calls the function that subscribe returned, so the early subscriber sees 2000 but not 3000.
    page.harness->eval(QStringLiteral("__stop()"));
    state["now"] = 3000;
    page.harness->update(state);
    page.harness->update(QJsonObject()); // an empty push is still a state
    const QJsonArray seen = page.harness->evalJson(QStringLiteral("__seen")).toArray();
    EXPECT_EQ(seen, (QJsonArray{"early:1000.5", "late:1000.5", "early:2000", "late:2000", "late:3000",
                                "late:undefined"}));
    // After the empty push, now is undefined, which reaches C++ as an invalid QVariant.
    EXPECT_EQ(page.harness->eval(QStringLiteral("Vorn.state.now")), QVariant());
    // The empty state has no theme, yet the accent variable keeps its last value; the touch class
    // goes because touchMode is absent.
    EXPECT_EQ(page.harness->eval(QStringLiteral(
                  "getComputedStyle(document.documentElement).getPropertyValue('--vorn-accent').trim()")),
              QVariant(QStringLiteral("#ffc26e")));
    EXPECT_FALSE(page.harness->eval(QStringLiteral("document.documentElement.classList.contains('vorn-touch')"))
                     .toBool());
    // Garbage from the host is ignored rather than replacing the state.
    page.harness->update(state);
    // Null, a string and an array are not taken as states, and a null reply does not disturb them;
    // now stays 3000.
    page.harness->eval(QStringLiteral("Vorn._update(null); Vorn._update('x'); Vorn._update([1]); Vorn._reply(null)"));
    EXPECT_EQ(page.harness->eval(QStringLiteral("Vorn.state.now")).toInt(), 3000);
}

TEST(WidgetSdk, DeclaresVisibleMarkedControlsAndRedeclaresOnLayoutChange)
{
    SdkPage page;
    const QJsonObject first = page.harness->waitForPosted(QStringLiteral("controls"));
    const QJsonArray items = first.value(QStringLiteral("items")).toArray();
    // a, b (disabled), the text area and the visible part of the list button;
    // the hidden one and the one outside the page are left out.
    ASSERT_EQ(items.size(), 4) << QJsonDocument(first).toJson().toStdString();
    // idOf matches a's rect at 10,10 and b's at 120,10 against the first controls message.
    const int a = page.idOf(QStringLiteral("a"));
    const int b = page.idOf(QStringLiteral("b"));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const QJsonObject ca = page.controlOf(first, a);
    // Geometry is in page pixels, taken from the button style: left 10, top 10, 100 by 60.
    EXPECT_EQ(ca.value(QStringLiteral("x")).toDouble(), 10);
    EXPECT_EQ(ca.value(QStringLiteral("y")).toDouble(), 10);
    EXPECT_EQ(ca.value(QStringLiteral("width")).toDouble(), 100);
    EXPECT_EQ(ca.value(QStringLiteral("height")).toDouble(), 60);
    EXPECT_TRUE(ca.value(QStringLiteral("enabled")).toBool());
    // A disabled control is still declared, with enabled false.
    EXPECT_FALSE(page.controlOf(first, b).value(QStringLiteral("enabled")).toBool());
    // The list button starts at y 270 and is clipped by the list's bottom at 300.
    bool clipped = false;
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        // The list's top of 200 plus the button's top of 70 gives 270; the list ends at 300, so 30
        // of its 60 pixels show.
        if (o.value(QStringLiteral("y")).toDouble() == 270)
            clipped = o.value(QStringLiteral("height")).toDouble() == 30;
    }
    EXPECT_TRUE(clipped);

    // Moving a control re-declares it under the same id.
    page.harness->eval(QStringLiteral("document.getElementById('a').style.top = '120px'"));
    // Redeclaration follows the layout change asynchronously, so this polls the controls messages
    // until a shows at 120.
    ASSERT_TRUE(page.harness->waitFor([&] {
        return page.controlOf(page.harness->waitForPosted(QStringLiteral("controls")), a)
                   .value(QStringLiteral("y"))
                   .toDouble()
            == 120;
    }));

    // Never more than 100 controls in one message.
    page.harness->eval(QStringLiteral(
        "for (var i = 0; i < 130; i++) { var e = document.createElement('button'); e.setAttribute('data-vorn-control', '');"
        " e.style.left = (i % 20) * 20 + 'px'; e.style.top = 300 + Math.floor(i / 20) * 30 + 'px';"
        " e.style.width = '10px'; e.style.height = '10px'; document.body.appendChild(e); }"));
    // Polls until a controls message carries exactly 100 items, the most one message holds.
    ASSERT_TRUE(page.harness->waitFor([&] {
        return page.harness->waitForPosted(QStringLiteral("controls")).value(QStringLiteral("items")).toArray().size()
            == 100;
    }));
    // Every declared item has a real size and coordinates within a sane range.
    for (const QJsonValue &v : page.harness->waitForPosted(QStringLiteral("controls"))[QStringLiteral("items")].toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_GT(o.value(QStringLiteral("width")).toDouble(), 0);
        EXPECT_GT(o.value(QStringLiteral("height")).toDouble(), 0);
        EXPECT_LT(qAbs(o.value(QStringLiteral("x")).toDouble()), 10000);
        EXPECT_LT(qAbs(o.value(QStringLiteral("y")).toDouble()), 10000);
    }
}

TEST(WidgetSdk, ActivatesControlsAndScrollsTheListUnderTheFinger)
{
    SdkPage page;
    page.harness->waitForPosted(QStringLiteral("controls"));
    page.harness->eval(QStringLiteral(
        "window.__clicks = [];"
        "['a', 'b', 'inlist', 'plain'].forEach(function (id) {"
        "  document.getElementById(id).addEventListener('click', function () { __clicks.push(id); }); });"));
    const int a = page.idOf(QStringLiteral("a"));
    const int b = page.idOf(QStringLiteral("b"));
    const int t = page.idOf(QStringLiteral("t"));
    // Activates a, then the disabled b, then an id no control has, then the text area. Only a is
    // clicked; b and the unknown id do nothing, and the text area ends up focused.
    page.harness->eval(QStringLiteral("Vorn._activate(%1); Vorn._activate(%2); Vorn._activate(4242); Vorn._activate(%3)")
                           .arg(a)
                           .arg(b)
                           .arg(t));
    EXPECT_EQ(page.harness->evalJson(QStringLiteral("__clicks")).toArray(), QJsonArray{"a"});
    EXPECT_EQ(page.harness->eval(QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("t"));

    // A finger moving up over the list scrolls the list, not the page.
    page.harness->eval(QStringLiteral("Vorn._scroll(50.0, 250.0, 40.0); Vorn._scroll(50.0, 250.0, -15.0)"));
    EXPECT_EQ(page.harness->eval(QStringLiteral("document.getElementById('list').scrollTop")).toDouble(), 25);
    EXPECT_EQ(page.harness->eval(QStringLiteral("document.scrollingElement.scrollTop")).toDouble(), 0);
    // The list button moved up, and its control with it.
    ASSERT_TRUE(page.harness->waitFor([&] {
        for (const QJsonValue &v :
             page.harness->waitForPosted(QStringLiteral("controls"))[QStringLiteral("items")].toArray())
            if (v.toObject().value(QStringLiteral("y")).toDouble() == 245)
                return true;
        return false;
    }));
    // Non-finite coordinates or deltas are ignored, so the list stays at 25.
    page.harness->eval(QStringLiteral("Vorn._scroll(NaN, 1, 1); Vorn._scroll(1, 1, Infinity)"));
    EXPECT_EQ(page.harness->eval(QStringLiteral("document.getElementById('list').scrollTop")).toDouble(), 25);
}

TEST(WidgetSdk, LoadingTheScriptTwiceKeepsTheFirstCopy)
{
    SdkPage page; // the page itself loads _vorn/vorn.js after the injected copy
    page.harness->waitForPosted(QStringLiteral("ready"));
    page.harness->update(QJsonObject{{"now", 5}});
    // Keeps the first Vorn and leaves a command pending before the second copy runs.
    page.harness->eval(QStringLiteral("window.__first = Vorn; window.__done = '';"
                                      "Vorn.command('focus.reset').then(function () { __done = 'ok'; });"));
    QFile f(PageHarness::sdkFolder() + QStringLiteral("/vorn.js"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Runs the SDK file again, then tries to overwrite Vorn. The checks show that the first
    // object, its state and its pending command all survive.
    page.harness->eval(QString::fromUtf8(f.readAll()));
    page.harness->eval(QStringLiteral("window.Vorn = null"));
    EXPECT_TRUE(page.harness->eval(QStringLiteral("window.Vorn === window.__first")).toBool());
    EXPECT_EQ(page.harness->eval(QStringLiteral("Vorn.state.now")).toInt(), 5);
    const QJsonObject command = page.harness->waitForPosted(QStringLiteral("command"));
    // The reply to the command from before the reload still resolves through the first copy.
    page.harness->eval(QStringLiteral("Vorn._reply({id: %1, ok: true})").arg(command.value("id").toInteger()));
    EXPECT_TRUE(page.harness->waitFor([&] { return page.harness->eval(QStringLiteral("__done")).toString() == "ok"; }));
    // The second copy posts no second ready.
    EXPECT_EQ(page.count(QStringLiteral("ready")), 1);
}

TEST(WidgetSdk, HoldsMessagesUntilTheHostBridgeAppears)
{
    // Here the SDK runs before the host bridge exists, so its messages must wait for the bridge.
    SdkPage page(/*stubFirst=*/false);
    const QJsonObject ready = page.harness->waitForPosted(QStringLiteral("ready"));
    EXPECT_FALSE(ready.isEmpty());
    EXPECT_EQ(page.count(QStringLiteral("ready")), 1);
    // The ready message came before the first controls message.
    const auto all = page.harness->posted();
    ASSERT_FALSE(all.isEmpty());
    // Held messages keep their order: ready comes before any controls message.
    EXPECT_EQ(all.first().value(QStringLiteral("type")).toString(), QStringLiteral("ready"));
}

} // namespace

namespace {

// The harness's policy must really bite, or a clean console proves nothing.
TEST(WidgetSdk, ThePolicyRefusesInlineScriptsInTestPages)
{
    TempDir dir;
    // One inline script and one remote image, both of which the policy must refuse.
    dir.write(QStringLiteral("index.html"),
              "<!doctype html><body><script>window.__inline = 1;</script>"
              "<img src=\"https://example.org/x.png\"></body>");
    dir.write(QStringLiteral("manifest.json"), kManifest);
    PageHarness::Options options;
    options.packageFolder = dir.path();
    PageHarness harness(options);
    // An empty problem text means the harness accepted the package.
    ASSERT_EQ(harness.packageProblem().toStdString(), "");
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    EXPECT_EQ(harness.eval(QStringLiteral("typeof window.__inline")).toString(), QStringLiteral("undefined"));
    // Waits for at least two console errors, as this page has two resources for the policy to
    // refuse.
    EXPECT_TRUE(harness.waitFor([&] { return harness.consoleErrors().size() >= 2; }))
        << harness.consoleMessages().join('\n').toStdString();
    // The injected SDK still runs: the embedder's scripts are not page scripts.
    EXPECT_FALSE(harness.waitForPosted(QStringLiteral("ready")).isEmpty());
}

} // namespace
