/*
 * Drives WidgetCoordinator with a fake page and fake services to pin down how a widget page and
 * the application talk. States are pushed only after the page is ready and only when their text
 * changed, with change signals coalesced through the event loop; commands are routed to
 * integrations or actions by permission and answered by id, replies before the push that follows;
 * a paused page is neither read nor pushed; and a per-second message budget, per widget and shared
 * by all widgets, drops and counts the excess.
 */
#include "widgets/WidgetCoordinator.h"

#include "support/ManualTime.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tavlora;

namespace {

// Messages count only with this origin and the trusted flag true; see
// IgnoresMessagesFromElsewhere.
const QUrl pageUrl("vorn-widget://widget/index.html");

// The prefix lets a test tell pushed states from scripts in one list.
QString stateDelivery(const QByteArray &stateJson)
{
    return QStringLiteral("state ") + QString::fromUtf8(stateJson);
}

// Both kinds go into one list so a test can check the order of replies and pushes.
class FakePage : public WidgetPageHandle {
public:
    // Scripts and states in the order the page received them.
    void runScript(const QString &script) override { delivered.append(script); }
    // The serialized state includes the page's touch mode beside the snapshot's keys, as
    // firstState shows.
    void pushState(const WidgetStateText &state) override { delivered.append(stateDelivery(widgetStateJson(state))); }
    bool touchMode() const override { return touch; }

    // Taking empties the list, so each later check sees only what came after it.
    QStringList takeDelivered() { return std::exchange(delivered, {}); }

    QStringList delivered;
    bool touch = false;
};

// Integration commands named "hub.<verb>" need the permission "hub" and wait
// until the test finishes them; the application's own action "app.ok"
// succeeds, every other name is refused as the bridge does.
class FakeServices : public WidgetServices {
public:
    // Counting builds lets tests tell a skipped state from one built and found unchanged.
    QJsonObject snapshot(const WidgetManifest &manifest, const QString &instanceKey) override
    {
        ++snapshots;
        return QJsonObject{{"instanceID", instanceKey}, {"value", value}, {"nested", QJsonObject{{"z", 1}, {"a", 2}}}};
    }
    QString integrationPermission(const QString &method) const override
    {
        // An empty permission marks a method as no integration, so it goes to performAction.
        return method.startsWith(QLatin1String("hub.")) ? QStringLiteral("hub") : QString();
    }
    void performIntegration(const QString &method, const QJsonObject &arguments, const QString &instanceKey,
                            Completion done) override
    {
        integrationCalls.append(method + u' ' + instanceKey);
        // Completions are held so the test can finish commands later and in any order.
        pending.append(std::move(done));
    }
    Result<void> performAction(const QString &method, const QJsonObject &arguments, const WidgetManifest &,
                               const QString &) override
    {
        actionCalls.append(method);
        lastArguments = arguments;
        if (method == QLatin1String("app.ok")) {
            ++value;
            // The signal fires inside the action, so the push it causes is queued behind the
            // reply.
            Q_EMIT changed();   // as the store does while it changes
            return {};
        }
        // This text matches the bridge's refusal, which the reply checks expect verbatim.
        return Error{QStringLiteral("Action is unavailable or permission was not declared")};
    }

    bool directTouchEnabled() const override { return true; }

    int value = 1;
    int snapshots = 0;
    QStringList integrationCalls;
    QStringList actionCalls;
    QJsonObject lastArguments;
    QList<Completion> pending;
};

// Only the id and permissions matter to the coordinator here.
WidgetManifest manifest(const QStringList &permissions)
{
    WidgetManifest m;
    m.id = QStringLiteral("clock");
    m.permissions = permissions;
    return m;
}

QJsonObject command(int id, const QString &method, const QJsonValue &arguments = QJsonValue::Undefined)
{
    // Arguments are left out when undefined, so a test can send a command with none.
    QJsonObject body{{"type", "command"}, {"id", id}, {"method", method}};
    if (!arguments.isUndefined())
        body.insert("arguments", arguments);
    return body;
}

const QJsonObject ready{{"type", "ready"}};

class Coordinator : public ::testing::Test {
protected:
    // Attaching alone sends nothing; pushes still wait for ready or loadFinished.
    Coordinator() { coordinator.attachPage(&page); }

    // Every test message comes from the widget's own page origin with the flag set.
    void post(const QJsonObject &body) { coordinator.receive(body, true, pageUrl); }
    void signalChange()
    {
        Q_EMIT services.changed();
        // Pushes after a change leave from the event loop, so it is drained here.
        QCoreApplication::processEvents();
    }

    FakeServices services;
    FakePage page;
    // The instance key becomes the state's instanceID, as firstState shows.
    WidgetCoordinator coordinator{manifest({"hub"}), QStringLiteral("clock@A"), services};
};

// The keys come out sorted, "a" before "z" in nested although the snapshot built them the other
// way round.
const QString firstState = R"(state {"instanceID":"clock@A","nested":{"a":2,"z":1},"touchMode":false,"value":1})";

} // namespace

TEST_F(Coordinator, PushesNothingBeforeThePageIsReady)
{
    // Neither publish nor a change builds a snapshot before the page is ready.
    coordinator.publish();
    signalChange();
    EXPECT_TRUE(page.delivered.isEmpty());
    EXPECT_EQ(services.snapshots, 0);
}

TEST_F(Coordinator, PushesSortedStateOnceUntilItChanges)
{
    coordinator.loadFinished();
    EXPECT_EQ(page.takeDelivered(), QStringList{firstState});

    // loadFinished built snapshot 1; publish and the change build 2 and 3, both equal to the bytes
    // already sent.
    coordinator.publish();
    signalChange();
    EXPECT_TRUE(page.delivered.isEmpty());
    EXPECT_EQ(services.snapshots, 3);   // rebuilt on every attempt, sent only when different

    services.value = 2;
    Q_EMIT services.changed();
    EXPECT_TRUE(page.delivered.isEmpty());   // pushed from the event loop, once per burst
    Q_EMIT services.changed();
    QCoreApplication::processEvents();
    // Two signals before one drain cost one snapshot: 3 becomes 4.
    EXPECT_EQ(services.snapshots, 4);
    ASSERT_EQ(page.delivered.size(), 1);
    EXPECT_TRUE(page.delivered.first().contains(R"("value":2)"));

    page.takeDelivered();
    // Touch mode is part of the state, so changing it alone makes publish send.
    page.touch = true;
    coordinator.publish();
    ASSERT_EQ(page.delivered.size(), 1);
    EXPECT_TRUE(page.delivered.first().contains(R"("touchMode":true)"));
}

TEST_F(Coordinator, ReadyPushesEvenAnUnchangedState)
{
    // Each ready sends, even when the bytes equal the last ones.
    post(ready);
    post(ready);
    EXPECT_EQ(page.takeDelivered(), (QStringList{firstState, firstState}));
}

TEST_F(Coordinator, ANewNavigationStopsPushesUntilReady)
{
    coordinator.loadFinished();
    page.takeDelivered();
    // A new navigation clears readiness and the remembered bytes.
    coordinator.navigationStarted();
    EXPECT_FALSE(coordinator.isReady());
    coordinator.publish();
    EXPECT_TRUE(page.delivered.isEmpty());
    coordinator.loadFinished();
    EXPECT_EQ(page.takeDelivered(), QStringList{firstState});   // the previous bytes were forgotten
}

TEST_F(Coordinator, APausedPageIsNeitherReadNorPushedAndGetsOnePushWhenShown)
{
    coordinator.loadFinished();
    page.takeDelivered();
    const int reads = services.snapshots;
    // While paused, changes and publish build nothing; the count stays at its value from before.
    coordinator.setPaused(true);
    for (int value = 2; value <= 4; ++value) {
        services.value = value;
        signalChange();
    }
    coordinator.publish();
    EXPECT_TRUE(page.delivered.isEmpty());
    EXPECT_EQ(services.snapshots, reads);   // the hidden page's state is not even built

    coordinator.setPaused(false);
    // Unpausing builds and sends once with the latest value, 4, not one push per change.
    ASSERT_EQ(page.delivered.size(), 1);
    EXPECT_TRUE(page.delivered.first().contains(R"("value":4)"));
    coordinator.setPaused(false);   // no change, no second push
    EXPECT_EQ(page.delivered.size(), 1);
}

TEST_F(Coordinator, IgnoresMessagesFromElsewhere)
{
    // Three wrong sources: flag false, a foreign origin, and a command with the flag false.
    coordinator.receive(ready, false, pageUrl);
    coordinator.receive(ready, true, QUrl("https://example.com/"));
    coordinator.receive(command(1, "app.ok"), false, pageUrl);
    EXPECT_TRUE(page.delivered.isEmpty());
    EXPECT_TRUE(services.actionCalls.isEmpty());
    EXPECT_FALSE(coordinator.isReady());
}

TEST_F(Coordinator, RepliesBeforeThePushThatFollows)
{
    post(ready);
    page.takeDelivered();
    post(command(3, "app.ok", QJsonObject{{"k", "v"}}));
    QCoreApplication::processEvents();   // the change the action signalled
    ASSERT_EQ(page.delivered.size(), 2);
    // The reply carries only id and ok for a success, before the state with value 2.
    EXPECT_EQ(page.delivered.at(0), R"(Vorn._reply({"id":3,"ok":true}))");
    EXPECT_TRUE(page.delivered.at(1).contains(R"("value":2)"));
    EXPECT_EQ(services.lastArguments, (QJsonObject{{"k", "v"}}));

    // A failed command is also followed by a push attempt, dropped here.
    post(command(4, "no.such"));
    // Three entries: the two before plus the refusal's reply; the state had not changed.
    EXPECT_EQ(page.delivered.size(), 3);
}

TEST_F(Coordinator, RoutesCommandsByTableAndPermission)
{
    // An action neither table knows is refused by the bridge's own check.
    post(command(1, "nothing.here", QJsonArray{1}));
    EXPECT_EQ(page.takeDelivered(),
              QStringList{R"(Vorn._reply({"error":"Action is unavailable or permission was not declared","id":1,"ok":false}))"});
    EXPECT_EQ(services.actionCalls, QStringList{"nothing.here"});
    EXPECT_TRUE(services.lastArguments.isEmpty());

    // An integration command of a permission the manifest lacks never reaches the hub.
    WidgetCoordinator other(manifest({"notes"}), QStringLiteral("clock"), services);
    other.attachPage(&page);
    other.receive(command(2, "hub.play"), true, pageUrl);
    EXPECT_EQ(page.takeDelivered(),
              QStringList{R"(Vorn._reply({"error":"Permission was not declared","id":2,"ok":false}))"});
    EXPECT_TRUE(services.integrationCalls.isEmpty());
}

TEST_F(Coordinator, IntegrationRepliesMayArriveInAnyOrder)
{
    post(ready);
    page.takeDelivered();
    post(command(10, "hub.first"));
    post(command(11, "hub.second"));
    EXPECT_EQ(services.integrationCalls, (QStringList{"hub.first clock@A", "hub.second clock@A"}));
    EXPECT_TRUE(page.delivered.isEmpty());

    // Each completion replies and then tries a push: after id 11 the state equals the one sent at
    // ready, so only after id 10, with value 9, is a state sent.
    services.pending.at(1)(Result<void>());
    services.value = 9;
    services.pending.at(0)(Error{QStringLiteral("Spotify is not running")});
    ASSERT_EQ(page.delivered.size(), 3);
    EXPECT_EQ(page.delivered.at(0), R"(Vorn._reply({"id":11,"ok":true}))");
    EXPECT_EQ(page.delivered.at(1), R"(Vorn._reply({"error":"Spotify is not running","id":10,"ok":false}))");
    EXPECT_TRUE(page.delivered.at(2).contains(R"("value":9)"));
}

TEST_F(Coordinator, SkipsRepliesOnceThePageOrTheWidgetIsGone)
{
    post(ready);
    post(command(1, "hub.slow"));
    // With the page detached, a later completion delivers nothing.
    coordinator.attachPage(nullptr);
    page.takeDelivered();
    services.pending.at(0)(Result<void>());
    EXPECT_TRUE(page.delivered.isEmpty());

    auto *shortLived = new WidgetCoordinator(manifest({"hub"}), QStringLiteral("clock"), services);
    shortLived->attachPage(&page);
    shortLived->receive(command(2, "hub.slow"), true, pageUrl);
    // The completion outlives its coordinator; calling it afterwards delivers nothing.
    delete shortLived;
    services.pending.at(1)(Result<void>());
    EXPECT_TRUE(page.delivered.isEmpty());
}

TEST_F(Coordinator, ControlsReplaceTheListOnlyWhenValid)
{
    int signals = 0;
    QObject::connect(&coordinator, &WidgetCoordinator::controlsChanged, [&signals] { ++signals; });
    const QJsonObject item{{"id", 4}, {"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"enabled", false}};
    // An item is one object of id, frame and enabled flag.
    post(QJsonObject{{"type", "controls"}, {"items", QJsonArray{item}}});
    EXPECT_EQ(coordinator.controls(), (QList<WidgetControl>{{4, QRectF(1, 2, 3, 4), false}}));

    // One invalid item, 7, rejects the whole list: the old one stays and no signal fires.
    post(QJsonObject{{"type", "controls"}, {"items", QJsonArray{item, 7}}});
    EXPECT_EQ(coordinator.controls().size(), 1);
    EXPECT_EQ(signals, 1);

    // An empty list is valid and clears the controls, with a second signal.
    post(QJsonObject{{"type", "controls"}, {"items", QJsonArray()}});
    EXPECT_TRUE(coordinator.controls().isEmpty());
    EXPECT_EQ(signals, 2);
}

TEST(WebControlRegions, NameRegionsByInstanceAndReportTaps)
{
    const QList<WidgetControl> controls{{1, QRectF(10, 20, 30, 40), true}, {2, QRectF(0, 0, 5, 5), false}};
    QList<qint64> taps;
    // Frames are offset by the origin: (10, 20) plus (100, 200) gives (110, 220); ids are "web-",
    // the instance key, "-", the control id.
    const auto first = webControlRegions("timer", controls, QPointF(100, 200), [&taps](qint64 id) { taps.append(id); });
    const auto copy = webControlRegions("timer@B", controls, QPointF(), {});
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(0).id, "web-timer-1");
    EXPECT_EQ(copy.at(0).id, "web-timer@B-1");
    EXPECT_EQ(first.at(0).frame, QRectF(110, 220, 30, 40));
    EXPECT_TRUE(first.at(0).enabled);
    EXPECT_FALSE(first.at(1).enabled);
    EXPECT_FALSE(first.at(0).dragItem.has_value());
    // The disabled control's action still reports its id; taps arrive in call order, 2 then 1.
    first.at(1).action();
    first.at(0).action();
    copy.at(0).action();   // no receiver: nothing happens
    EXPECT_EQ(taps, (QList<qint64>{2, 1}));
}

TEST(CoordinatorBudget, MessagesPastTheBudgetAreDroppedCountedAndCommandsAnswered)
{
    tavlora::test::ManualTime time;
    FakeServices services;
    FakePage page;
    // The injected time decides which second each message falls into.
    WidgetCoordinator coordinator(manifest({"hub"}), QStringLiteral("clock"), services, nullptr, &time);
    coordinator.attachPage(&page);
    const int budget = WidgetCoordinator::messagesPerSecond;
    // Aligns to a whole second: at uptime 1234 this advances 766 to 2000.
    time.advance(1000 - time.uptimeMs() % 1000);   // the start of a second

    for (int i = 0; i < budget; ++i)
        coordinator.receive(command(i, "app.nothing"), true, pageUrl);
    EXPECT_EQ(services.actionCalls.size(), budget);
    EXPECT_EQ(coordinator.droppedMessages(), 0);
    page.takeDelivered();

    // Malformed messages count too; a dropped command is answered, never
    // run, and the answers of one turn leave as one script.
    coordinator.receive(QJsonValue("junk"), true, pageUrl);
    coordinator.receive(command(9001, "app.nothing"), true, pageUrl);
    coordinator.receive(QJsonObject{{"type", "controls"}, {"controls", QJsonArray{}}}, true, pageUrl);
    coordinator.receive(command(9004, "app.nothing"), true, pageUrl);
    EXPECT_EQ(services.actionCalls.size(), budget);
    EXPECT_EQ(coordinator.droppedMessages(), 4);
    EXPECT_TRUE(page.delivered.isEmpty());
    // Replies to dropped commands wait for the event loop and leave joined as one script.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.takeDelivered().join(u'\n').toStdString(),
              R"(Vorn._reply({"error":"Too many messages; this command was dropped","id":9001,"ok":false});)"
              R"(Vorn._reply({"error":"Too many messages; this command was dropped","id":9004,"ok":false});)");

    // The next second has a fresh budget.
    time.advance(999);
    coordinator.receive(command(9002, "app.nothing"), true, pageUrl);
    EXPECT_EQ(coordinator.droppedMessages(), 5);
    time.advance(1);
    coordinator.receive(command(9003, "app.nothing"), true, pageUrl);
    EXPECT_EQ(services.actionCalls.size(), budget + 1);
    EXPECT_EQ(coordinator.droppedMessages(), 5);
}

TEST(CoordinatorBudget, AllWidgetsShareABudgetAndAQuietWidgetStillGetsThrough)
{
    tavlora::test::ManualTime time;
    FakeServices services;
    std::vector<std::unique_ptr<WidgetCoordinator>> flooding;
    std::vector<std::unique_ptr<FakePage>> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back(std::make_unique<FakePage>());
        flooding.push_back(std::make_unique<WidgetCoordinator>(manifest({"hub"}), QStringLiteral("flood%1").arg(i),
                                                               services, nullptr, &time));
        flooding.back()->attachPage(pages.back().get());
    }
    FakePage quietPage;
    WidgetCoordinator quiet(manifest({"hub"}), QStringLiteral("quiet"), services, nullptr, &time);
    quiet.attachPage(&quietPage);
    // All nine coordinators share one services object and one clock, so one shared budget.
    time.advance(1000 - time.uptimeMs() % 1000);

    // Eight pages at their own limit: together they get the shared budget,
    // plus each page's small share that passes whatever the others did.
    for (int n = 0; n < WidgetCoordinator::messagesPerSecond; ++n) {
        for (auto &coordinator : flooding)
            coordinator->receive(command(n, "app.nothing"), true, pageUrl);
    }
    qint64 admitted = 0;
    for (auto &coordinator : flooding)
        admitted += coordinator->admittedMessages();
    // Each widget can exceed the shared total only by its quiet share.
    EXPECT_LE(admitted, WidgetServices::allWidgetsPerSecond + 8 * WidgetCoordinator::quietShare);
    EXPECT_GE(admitted, WidgetServices::allWidgetsPerSecond);
    EXPECT_EQ(qsizetype(admitted), services.actionCalls.size());

    const qsizetype before = services.actionCalls.size();
    // The quiet widget's first message passes by its own share though the shared budget is spent.
    quiet.receive(command(1, "app.nothing"), true, pageUrl);
    EXPECT_EQ(services.actionCalls.size(), before + 1);
    EXPECT_EQ(quiet.droppedMessages(), 0);
}
