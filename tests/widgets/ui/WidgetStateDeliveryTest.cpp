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
    states: [], selves: [],
    _update: function (s) { this.states.push(s); this.selves.push(this === Vorn); }
};
window.readVorn = function () { return Vorn; };
)JS";

QByteArray bytes(const QJsonObject &state)
{
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

// A page set up as a widget's: the endpoint on the channel in its own
// world, the relay, the shim and the SDK.
class WidgetStateDeliveryTest : public ::testing::Test {
protected:
    WidgetStateDeliveryTest()
    {
        attachWidgetChannel(page, channel, endpoint);
        installWidgetScripts(page, QString::fromUtf8(recordingSdk));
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
    endpoint.pushState(bytes(first));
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
    endpoint.pushState(bytes(second));
    ASSERT_TRUE(waitUntil([&] { return states().size() >= 2; }));
    EXPECT_EQ(states(), (QJsonArray{first, second}));
}

TEST_F(WidgetStateDeliveryTest, PushesArriveInOrderAndEndWithTheLast)
{
    ASSERT_TRUE(load(QStringLiteral("widget")));
    endpoint.pushState(bytes({{"n", 0}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    // A burst may be folded into fewer calls, never reordered, and the last
    // state is always the one the page ends with.
    for (int n = 1; n <= 20; ++n)
        endpoint.pushState(bytes({{"n", n}}));
    ASSERT_TRUE(waitUntil([&] { return states().last().toObject().value("n").toInt() == 20; }));
    int previous = -1;
    for (const QJsonValue &state : states()) {
        EXPECT_GT(state.toObject().value("n").toInt(), previous);
        previous = state.toObject().value("n").toInt();
    }

    // The same state pushed again is called again, as an evaluated update is.
    const int count = states().size();
    endpoint.pushState(bytes({{"n", 20}}));
    EXPECT_TRUE(waitUntil([&] { return states().size() == count + 1; }));
}

TEST_F(WidgetStateDeliveryTest, ANewDocumentGetsNoneOfThePreviousDocumentsStates)
{
    ASSERT_TRUE(load(QStringLiteral("first")));
    endpoint.pushState(bytes({{"document", 1}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    endpoint.clearState();
    ASSERT_TRUE(load(QStringLiteral("second")));
    endpoint.pushState(bytes({{"document", 2}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));
    EXPECT_EQ(states(), (QJsonArray{QJsonObject{{"document", 2}}}));
}

TEST_F(WidgetStateDeliveryTest, TheStateEventCarriesNothingButAnUpdateTheOwnPageCouldMake)
{
    ASSERT_TRUE(load(QStringLiteral("widget")));
    endpoint.pushState(bytes({{"n", 1}}));
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty(); }));

    // A page that sends the event itself only reaches its own Vorn._update;
    // text that is no JSON is dropped.
    evaluate(QStringLiteral("document.dispatchEvent(new CustomEvent('vorn-widget-state', {detail: 'not json'}))"));
    evaluate(QStringLiteral("document.dispatchEvent(new CustomEvent('vorn-widget-state', {detail: '{\"n\":9}'}))"));
    EXPECT_EQ(states(), (QJsonArray{QJsonObject{{"n", 1}}, QJsonObject{{"n", 9}}}));
    // A throwing update stays with the page; later states still arrive.
    evaluate(QStringLiteral("readVorn()._update = function () { readVorn().thrown = true; throw new Error('page'); }"));
    endpoint.pushState(bytes({{"n", 2}}));
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("readVorn().thrown === true")) == true; }));
    evaluate(QStringLiteral("readVorn()._update = function (s) { this.states.push(s); }"));
    endpoint.pushState(bytes({{"n", 3}}));
    ASSERT_TRUE(waitUntil([&] { return states().last().toObject().value("n").toInt() == 3; }));
}
