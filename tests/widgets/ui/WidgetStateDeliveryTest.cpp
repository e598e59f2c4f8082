#include "widgets/ui/WidgetWebPage.h"

#include "support/PageScript.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <optional>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Written only against the page protocol: keeps every state it is given,
// with what `this` was.
constexpr char recordingSdk[] = R"JS(
const Vorn = {
    states: [], selves: [], calls: [],
    _update: function (s) { this.states.push(s); this.selves.push(this === Vorn); this.calls.push('update'); },
    _reply: function (r) { this.calls.push('reply ' + r.id); }
};
window.readVorn = function () { return Vorn; };
)JS";

WidgetStateText text(const QJsonObject &state)
{
    return widgetStateText(state);
}

// A page set up as a widget's: the endpoint on the channel in its own
// world, the relay, the shim and the SDK.
class WidgetStateDeliveryTest : public ::testing::Test {
protected:
    WidgetStateDeliveryTest()
    {
        attachWidgetChannel(page, channel, endpoint);
        installWidgetScripts(page, QString::fromUtf8(recordingSdk));
        QObject::connect(&endpoint, &WidgetMessageEndpoint::stateChanges, &page,
                         [this](const QJsonObject &changes) { sent.append(changes); });
    }

    bool load(const QString &body)
    {
        std::optional<bool> finished;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&finished](bool ok) { finished = ok; },
                         Qt::SingleShotConnection);
        page.setHtml(QStringLiteral("<html><body>%1</body></html>").arg(body), QUrl("https://widget.invalid/"));
        return waitUntil([&] { return finished.has_value(); }) && *finished;
    }

    QJsonValue evaluate(const QString &expression)
    {
        return evaluateJson(page, expression);
    }

    QJsonArray states() { return evaluate(QStringLiteral("readVorn().states")).toArray(); }

    QList<QJsonObject> sent;   // every message of changes, in order

    WidgetMessageEndpoint endpoint{nullptr};
    QWebChannel channel;
    QWebEngineProfile profile;
    QWebEnginePage page{&profile};
};

} // namespace

TEST_F(WidgetStateDeliveryTest, AStatePushedBeforeTheChannelConnectsReachesThePageOnce)
{
    const QJsonObject first{{"apiVersion", 1}, {"now", 1.5}, {"note", "a \"quoted\"\nline \u2028 é"},
                            {"list", QJsonArray{1, QJsonObject{{"x", QJsonValue::Null}}}}, {"touchMode", false}};
    endpoint.pushState(text(first));
    ASSERT_TRUE(load(QStringLiteral("widget")));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    // The same object an evaluated Vorn._update(...) gets, called on Vorn,
    // even when Vorn is a declaration rather than a property of window.
    EXPECT_EQ(states(), QJsonArray{first});
    EXPECT_EQ(evaluate(QStringLiteral("readVorn().selves")), QJsonArray{true});

    // The page's own world still has nothing of the channel.
    EXPECT_EQ(evaluate(QStringLiteral("[typeof window.qt, typeof window.QWebChannel]")),
              (QJsonArray{"undefined", "undefined"}));

    const QJsonObject second{{"apiVersion", 1}, {"now", 2}};
    endpoint.pushState(text(second));
    ASSERT_TRUE(waitUntil([&] { return states().size() >= 2; }));
    EXPECT_EQ(states(), (QJsonArray{first, second}));
}

TEST_F(WidgetStateDeliveryTest, PushesArriveInOrderAndEndWithTheLast)
{
    ASSERT_TRUE(load(QStringLiteral("widget")));
    endpoint.pushState(text({{"n", 0}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    // A burst may be folded into fewer calls, never reordered, and the last
    // state is always the one the page ends with.
    for (int n = 1; n <= 20; ++n)
        endpoint.pushState(text({{"n", n}}));
    ASSERT_TRUE(waitUntil([&] { return states().last().toObject().value("n").toInt() == 20; }));
    int previous = -1;
    for (const QJsonValue &state : states()) {
        EXPECT_GT(state.toObject().value("n").toInt(), previous);
        previous = state.toObject().value("n").toInt();
    }

    // The same state pushed again is called again, as an evaluated update is.
    const int count = states().size();
    endpoint.pushState(text({{"n", 20}}));
    EXPECT_TRUE(waitUntil([&] { return states().size() == count + 1; }));
}

TEST_F(WidgetStateDeliveryTest, ANewDocumentGetsNoneOfThePreviousDocumentsStates)
{
    ASSERT_TRUE(load(QStringLiteral("first")));
    endpoint.pushState(text({{"document", 1}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    endpoint.clearState();
    ASSERT_TRUE(load(QStringLiteral("second")));
    endpoint.pushState(text({{"document", 2}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));
    EXPECT_EQ(states(), (QJsonArray{QJsonObject{{"document", 2}}}));
}

TEST_F(WidgetStateDeliveryTest, TheStateEventCarriesNothingButAnUpdateTheOwnPageCouldMake)
{
    ASSERT_TRUE(load(QStringLiteral("widget")));
    endpoint.pushState(text({{"n", 1}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    // A page that sends the event itself only reaches its own Vorn._update;
    // text that is no JSON is dropped.
    evaluate(QStringLiteral("document.dispatchEvent(new CustomEvent('vorn-widget-state', {detail: 'not json'}))"));
    evaluate(QStringLiteral("document.dispatchEvent(new CustomEvent('vorn-widget-state', {detail: '{\"n\":9}'}))"));
    EXPECT_EQ(states(), (QJsonArray{QJsonObject{{"n", 1}}, QJsonObject{{"n", 9}}}));
    // A throwing update stays with the page; later states still arrive.
    evaluate(QStringLiteral("readVorn()._update = function () { readVorn().thrown = true; throw new Error('page'); }"));
    endpoint.pushState(text({{"n", 2}}));
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("readVorn().thrown === true")) == true; }));
    evaluate(QStringLiteral("readVorn()._update = function (s) { this.states.push(s); }"));
    endpoint.pushState(text({{"n", 3}}));
    ASSERT_TRUE(waitUntil([&] { return states().last().toObject().value("n").toInt() == 3; }));
}

namespace {

// The top-level keys a message of changes carries values for.
QStringList changedKeys(const QJsonObject &changes)
{
    QStringList keys;
    for (const QJsonValue &pair : changes.value("state").toObject().value("values").toArray())
        keys.append(pair.toArray().at(0).toString());
    return keys;
}

} // namespace

TEST_F(WidgetStateDeliveryTest, ThePageRebuildsEachStateFromOnlyWhatChanged)
{
    const QJsonObject activity{{"disks", QJsonArray{1, 2}},
                               {"processes", QJsonArray{QJsonObject{{"name", "a"}, {"cpu", 3}}}}};
    const QJsonObject first{{"apiVersion", 1}, {"now", 1.5}, {"activity", activity},
                            {"storage", QJsonObject{{"10", "x"}, {"9", "y"}, {"__proto__", "p"}, {"a\"b", "q"}}},
                            {"touchMode", false}};
    QJsonObject added = first;
    added.insert("note", "hello");
    QJsonObject changed = added;
    changed.insert("now", 2.5);
    QJsonObject memberChanged = changed;
    memberChanged.insert("activity", QJsonObject{{"disks", QJsonArray{3}}, {"processes", activity.value("processes")}});
    QJsonObject removed = memberChanged;
    removed.remove("note");
    QJsonObject memberRemoved = removed;
    memberRemoved.insert("activity", QJsonObject{{"disks", QJsonArray{3}}});
    QJsonObject emptied = memberRemoved;
    emptied.insert("storage", QJsonObject{});

    struct Step {
        const char *what;
        QJsonObject state;
        QStringList changed;   // top-level keys sent
        bool keysSent;
    };
    const Step steps[] = {
        {"a new page gets the whole state", first, {"activity", "apiVersion", "now", "storage", "touchMode"}, true},
        {"an added key", added, {"note"}, true},
        {"a changed key", changed, {"now"}, false},
        {"a changed member of an object", memberChanged, {"activity"}, false},
        {"a removed key", removed, {}, true},
        {"a removed member of an object", memberRemoved, {"activity"}, false},
        {"an object left empty", emptied, {"storage"}, false},
        {"nothing changed", emptied, {}, false},
    };
    ASSERT_TRUE(load(QStringLiteral("widget")));
    for (qsizetype i = 0; i < qsizetype(std::size(steps)); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(step.what);
        endpoint.pushState(text(step.state));
        ASSERT_TRUE(waitUntil([&] { return states().size() == i + 1; }));
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(changedKeys(sent.last()), step.changed);
        EXPECT_EQ(sent.last().value("state").toObject().contains("keys"), step.keysSent);
        EXPECT_EQ(sent.last().contains("base"), i > 0);
        // The page's object is the one a whole push parsed in the page makes:
        // the same members in the same order.
        EXPECT_EQ(states().last(), step.state);
        const QString whole = QString::fromUtf8(widgetStateJson(text(step.state)));
        EXPECT_EQ(evaluate(QStringLiteral("JSON.stringify(readVorn().states.at(-1)) === JSON.stringify(JSON.parse(%1))")
                               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{whole}).toJson(QJsonDocument::Compact))
                                        .mid(1).chopped(1))),
                  true);
    }
    // The process list went once, with the first state.
    qsizetype processLists = 0;
    for (const QJsonObject &changes : sent)
        processLists += QJsonDocument(changes).toJson().count("\\\"cpu\\\":3");
    EXPECT_EQ(processLists, 1);
}

TEST_F(WidgetStateDeliveryTest, StatesAndRepliesReachThePageInTheOrderTheyLeft)
{
    ASSERT_TRUE(load(QStringLiteral("widget")));
    endpoint.pushState(text({{"n", 0}, {"big", QString(20000, u'x')}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    QJsonArray expected{"update"};
    for (int n = 1; n <= 5; ++n) {
        endpoint.pushState(text({{"n", n}, {"big", QString(20000, u'x')}}));
        page.runJavaScript(QStringLiteral("Vorn._reply({id: %1, ok: true})").arg(n), QWebEngineScript::MainWorld);
        expected.append("update");
        expected.append(QStringLiteral("reply %1").arg(n));
    }
    endpoint.pushState(text({{"n", 6}}));
    expected.append("update");
    ASSERT_TRUE(waitUntil([&] { return states().last().toObject().value("n").toInt() == 6; }));
    EXPECT_EQ(evaluate(QStringLiteral("readVorn().calls")), expected);
}

TEST_F(WidgetStateDeliveryTest, AReloadedPageAndARelayThatLostTrackGetTheWholeState)
{
    ASSERT_TRUE(load(QStringLiteral("widget")));
    const QJsonObject first{{"n", 1}, {"kept", QJsonObject{{"a", 1}, {"b", 2}}}};
    const QJsonObject second{{"n", 2}, {"kept", QJsonObject{{"a", 1}, {"b", 2}}}};
    // Until the relay listens only the last state is kept: wait for it.
    endpoint.pushState(text(first));
    ASSERT_TRUE(waitUntil([&] { return states().size() == 1; }));
    endpoint.pushState(text(second));
    ASSERT_TRUE(waitUntil([&] { return states().size() == 2; }));
    EXPECT_EQ(states(), (QJsonArray{first, second}));

    // Changes made from a state the relay does not hold never reach the
    // page: the relay asks for the whole state and goes on from there.
    Q_EMIT endpoint.stateChanges(QJsonObject{{"number", 1e9}, {"base", 1e9 - 1},
                                             {"state", QJsonObject{{"values", QJsonArray{QJsonArray{"n", "99"}}}}}});
    ASSERT_TRUE(waitUntil([&] { return states().size() == 3; }));
    EXPECT_EQ(states().last(), second);
    EXPECT_FALSE(sent.last().contains("base"));
    const QJsonObject third{{"n", 3}, {"kept", QJsonObject{{"a", 1}, {"b", 3}}}};
    endpoint.pushState(text(third));
    ASSERT_TRUE(waitUntil([&] { return states().size() == 4; }));
    EXPECT_EQ(states().last(), third);
    EXPECT_TRUE(sent.last().contains("base"));

    // A reload starts from nothing: its first state is whole.
    endpoint.clearState();
    sent.clear();
    ASSERT_TRUE(load(QStringLiteral("widget again")));
    endpoint.pushState(text(third));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));
    EXPECT_EQ(states(), QJsonArray{third});
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_FALSE(sent.first().contains("base"));
}
