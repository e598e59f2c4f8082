/*
 * Checks how messages from a widget page are accepted and parsed. Commands, control lists and
 * their items are validated against bounds and types. The scripts sent back to the page are built
 * here, and a widget's navigation is limited to its own pages. Each test calls a free function or
 * WidgetMessage::parse with hand-built JSON and compares the optional result.
 */
#include "widgets/WidgetMessage.h"
#include "widgets/WidgetNavigation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace tavlora;

namespace {

// Every body passed in is a JSON object text, so the parsed document's object is the message.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Builds a control item that passes validation for any positive size within the bounds, with id 1.
QJsonObject control(double x, double y, double width, double height)
{
    return QJsonObject{{"id", 1}, {"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

QJsonObject controlsMessage(const QJsonArray &items)
{
    return QJsonObject{{"type", "controls"}, {"items", items}};
}

} // namespace

TEST(WidgetMessage, AcceptsOnlyTheMainFrameOfAWidgetDocument)
{
    // Only the main frame with the vorn-widget scheme is accepted. The second check shows that any
    // host passes.
    const QUrl page("vorn-widget://widget/index.html");
    EXPECT_TRUE(acceptsWidgetMessage(true, page));
    EXPECT_TRUE(acceptsWidgetMessage(true, QUrl("vorn-widget://other/index.html")));   // host is not examined
    EXPECT_FALSE(acceptsWidgetMessage(false, page));
    EXPECT_FALSE(acceptsWidgetMessage(true, QUrl("https://example.com/index.html")));
    EXPECT_FALSE(acceptsWidgetMessage(true, QUrl("about:blank")));
    EXPECT_FALSE(acceptsWidgetMessage(true, QUrl()));
}

TEST(WidgetMessage, IgnoresBodiesWithoutAKnownType)
{
    // A type must be a known string. A command needs an integer id and a string method, and a
    // controls message needs an items array, otherwise parse returns nothing.
    for (const char *body : {"{}", R"({"type": 3})", R"({"type": "hello"})", R"({"kind": "ready"})",
                             R"({"type": "command", "id": 1.5, "method": "notes.set"})",
                             R"({"type": "command", "id": "7", "method": "notes.set"})",
                             R"({"type": "command", "id": 7})",
                             R"({"type": "command", "id": 7, "method": 3})",
                             R"({"type": "controls"})", R"({"type": "controls", "items": {}})"}) {
        EXPECT_FALSE(WidgetMessage::parse(json(body))) << body;
    }
    EXPECT_FALSE(WidgetMessage::parse(QJsonValue(QStringLiteral("ready"))));
    EXPECT_FALSE(WidgetMessage::parse(QJsonArray{QStringLiteral("ready")}));

    // Extra keys on a known type do not stop parsing.
    const auto ready = WidgetMessage::parse(json(R"({"type": "ready", "extra": true})"));
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->type, WidgetMessage::Type::ready);
}

TEST(WidgetMessage, CommandsTakeOnlyObjectArguments)
{
    const auto withObject
        = WidgetMessage::parse(json(R"({"type": "command", "id": 4, "method": "notes.set", "arguments": {"text": "a"}})"));
    ASSERT_TRUE(withObject);
    EXPECT_EQ(withObject->type, WidgetMessage::Type::command);
    EXPECT_EQ(withObject->commandID, 4);
    EXPECT_EQ(withObject->method, "notes.set");
    EXPECT_EQ(withObject->arguments, (QJsonObject{{"text", "a"}}));

    // Arguments that are not an object are dropped to an empty object rather than failing the
    // command. Negative ids are allowed.
    const auto withArray
        = WidgetMessage::parse(json(R"({"type": "command", "id": -2, "method": "x", "arguments": [1, 2]})"));
    ASSERT_TRUE(withArray);
    EXPECT_EQ(withArray->commandID, -2);
    EXPECT_TRUE(withArray->arguments.isEmpty());
}

TEST(WidgetMessage, ControlItemsFollowTheRules)
{
    struct Case {
        const char *name;
        QJsonObject item;
        bool valid;
    };
    // Each variant starts from a valid item and breaks one field, so a failure is caused by that
    // field alone.
    QJsonObject withoutID = control(0, 0, 10, 10);
    withoutID.remove("id");
    QJsonObject textID = control(0, 0, 10, 10);
    textID["id"] = "1";
    QJsonObject fractionalID = control(0, 0, 10, 10);
    fractionalID["id"] = 1.5;
    QJsonObject textX = control(0, 0, 10, 10);
    textX["x"] = "3";
    const double infinity = std::numeric_limits<double>::infinity();
    // Width and height must be positive and coordinates finite with magnitude below 10000. For
    // example, -9999.5 passes while 10000 and -10000 fail, and a width of 10000 fails too.
    const Case cases[] = {
        {"plain", control(0, 0, 10, 10), true},
        {"negative x above the limit", control(-9999.5, 0, 10, 10), true},
        {"width 0", control(0, 0, 0, 10), false},
        {"negative height", control(0, 0, 10, -1), false},
        {"x 10000", control(10000, 0, 10, 10), false},
        {"x -10000", control(-10000, 0, 10, 10), false},
        {"width 10000", control(0, 0, 10000, 10), false},
        {"infinite y", control(0, infinity, 10, 10), false},
        {"no id", withoutID, false},
        {"text id", textID, false},
        {"fractional id", fractionalID, false},
        {"text x", textX, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseWidgetControl(c.item).has_value(), c.valid) << c.name;

    // A parsed item keeps the id, puts the numbers into a QRectF frame and sets enabled to true.
    const auto parsed = parseWidgetControl(QJsonObject{{"id", 9}, {"x", -4}, {"y", 2.5}, {"width", 30}, {"height", 40}});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (WidgetControl{9, QRectF(-4, 2.5, 30, 40), true}));
}

TEST(WidgetMessage, EnabledDefaultsToTrueUnlessABoolean)
{
    // Only a JSON boolean false disables a control. The string "no" leaves it enabled.
    QJsonObject off = control(0, 0, 1, 1);
    off["enabled"] = false;
    QJsonObject word = control(0, 0, 1, 1);
    word["enabled"] = "no";
    EXPECT_FALSE(parseWidgetControl(off)->enabled);
    EXPECT_TRUE(parseWidgetControl(word)->enabled);
    EXPECT_TRUE(parseWidgetControl(control(0, 0, 1, 1))->enabled);
}

// One hundred items are accepted in order, with index 42 holding id 42.
TEST(WidgetMessage, ControlListsUpToAHundredItemsSkippingBadOnes)
{
    QJsonArray hundred;
    for (int i = 0; i < 100; ++i) {
        QJsonObject item = control(i, 0, 5, 5);
        item["id"] = i;
        hundred.append(item);
    }
    const auto full = WidgetMessage::parse(controlsMessage(hundred));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->controls.size(), 100);
    EXPECT_EQ(full->controls.at(42).id, 42);

    // A 101st item makes parse reject the whole message, not just trim it.
    QJsonArray tooMany = hundred;
    tooMany.append(control(0, 0, 5, 5));
    EXPECT_FALSE(WidgetMessage::parse(controlsMessage(tooMany)));

    // An object item that fails the rules is skipped and the rest are kept. Here the zero-width
    // first item is dropped.
    const auto skipping = WidgetMessage::parse(controlsMessage({control(0, 0, 0, 5), control(1, 1, 5, 5)}));
    ASSERT_TRUE(skipping);
    ASSERT_EQ(skipping->controls.size(), 1);
    EXPECT_EQ(skipping->controls.first().frame, QRectF(1, 1, 5, 5));

    // An item that is not an object rejects the whole message, unlike a bad object item. An empty
    // list is valid.
    EXPECT_FALSE(WidgetMessage::parse(controlsMessage({control(0, 0, 5, 5), 3})));
    const auto empty = WidgetMessage::parse(controlsMessage({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->controls.isEmpty());
}

TEST(WidgetMessage, ScriptsCarryCompactJson)
{
    // The JSON is compact with keys in sorted order. A reply with no error is ok true, and a reply
    // with an error carries it with ok false.
    EXPECT_EQ(widgetReplyScript({7, std::nullopt}), R"(Vorn._reply({"id":7,"ok":true}))");
    EXPECT_EQ(widgetReplyScript({8, QStringLiteral("Note is too large")}),
              R"(Vorn._reply({"error":"Note is too large","id":8,"ok":false}))");
    EXPECT_EQ(widgetActivateScript(12), "Vorn._activate(12)");
}

TEST(WidgetNavigation, OnlyTheWidgetsOwnHtmlDocumentsInTheMainFrame)
{
    struct Case {
        const char *url;
        bool mainFrame;
        bool allowed;
    };
    // Allowed only in the main frame, on host "widget", for a path ending in .html in any letter
    // case; a query or fragment does not matter. The .htm and .svg files, the bare root, a ".html"
    // folder, other hosts and other schemes are refused.
    const Case cases[] = {
        {"vorn-widget://widget/index.html", true, true},
        {"vorn-widget://widget/pages/Other.HTML?x=1#top", true, true},
        {"vorn-widget://widget/index.html", false, false},
        {"vorn-widget://widget/page.htm", true, false},
        {"vorn-widget://widget/image.svg", true, false},
        {"vorn-widget://widget/_vorn/vorn.js", true, false},
        {"vorn-widget://widget/", true, false},
        {"vorn-widget://widget/.html/", true, false},
        {"vorn-widget://elsewhere/index.html", true, false},
        {"https://example.com/index.html", true, false},
        {"data:text/html,<p>x</p>", true, false},
        {"about:blank", true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(allowsWidgetNavigation(QUrl(c.url), c.mainFrame), c.allowed) << c.url;

    WidgetManifest manifest;
    manifest.entry = QStringLiteral("app/main page.html");
    // The entry path is percent-encoded into the widget URL, and the result must itself pass the
    // navigation check.
    EXPECT_EQ(widgetEntryUrl(manifest), QUrl("vorn-widget://widget/app/main%20page.html"));
    EXPECT_TRUE(allowsWidgetNavigation(widgetEntryUrl(manifest), true));
}
