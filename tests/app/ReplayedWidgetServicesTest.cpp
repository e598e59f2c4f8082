/*
 * Checks ReplayedWidgetServices, which wraps live WidgetServices and serves a widget recorded
 * states from a folder, one per advance(). Widgets without a recording get their live state.
 * LiveServices is the live side: its snapshot returns the instance key under "own" and counts
 * calls, so the tests can see that live states are still built during replay. Recordings are
 * .jsonl files named by instance key. The tests pin down which lines count as states, how
 * touchMode is handled and that parts repeated from the previous state share storage.
 */
#include "app/ReplayedWidgetServices.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// The application's own states: the instance key and how often it was asked.
class LiveServices final : public WidgetServices {
public:
    // Counts every call in built, showing that replay still asks the live side while it serves a
    // recording.
    QJsonObject snapshot(const WidgetManifest &, const QString &instanceKey) override
    {
        ++built;
        return {{"own", instanceKey}};
    }
    QString integrationPermission(const QString &) const override { return {}; }
    void performIntegration(const QString &, const QJsonObject &, const QString &, Completion done) override
    {
        done(Result<void>());
    }
    Result<void> performAction(const QString &, const QJsonObject &, const WidgetManifest &, const QString &) override
    {
        return {};
    }
    bool directTouchEnabled() const override { return false; }

    int built = 0;
};

// The bytes a widget receives; the false flag shows up as "touchMode":false in a live state, while
// recorded states keep whatever touchMode they had.
QByteArray pushed(WidgetServices &services, const QString &instanceKey)
{
    return services.stateBytes(WidgetManifest{}, instanceKey, false);
}

TEST(ReplayedWidgetServices, RecordedWidgetsGetTheirStatesInTurnAndStillBuildTheirOwn)
{
    test::TempDir folder;
    // Only lines holding a JSON object count as states; the text line, the empty line and the
    // array are skipped, leaving two states.
    folder.write(QStringLiteral("cpu@A.jsonl"), "{\"n\":1,\"touchMode\":true}\nnot a state\n\n{\"n\":2}\n[3]\n");
    // An empty .jsonl file and a file with another extension give no recording, so only cpu@A is
    // listed.
    folder.write(QStringLiteral("notes.jsonl"), "");
    folder.write(QStringLiteral("memory.txt"), "{\"n\":9}\n");
    LiveServices live;
    ReplayedWidgetServices replay(live, folder.path());
    EXPECT_EQ(replay.recorded(), QStringList{QStringLiteral("cpu@A")});

    EXPECT_EQ(pushed(replay, QStringLiteral("cpu@A")), QByteArray(R"({"n":1,"touchMode":true})"));
    // snapshot returns the recorded object without touchMode, while the pushed bytes above keep
    // it.
    EXPECT_EQ(replay.snapshot(WidgetManifest{}, QStringLiteral("cpu@A")), QJsonObject({{"n", 1}}));
    replay.advance();
    EXPECT_EQ(pushed(replay, QStringLiteral("cpu@A")), QByteArray(R"({"n":2})"));
    replay.advance();
    // A second advance past the last state wraps back to the first.
    EXPECT_EQ(pushed(replay, QStringLiteral("cpu@A")), QByteArray(R"({"n":1,"touchMode":true})"))
        << "the recording starts over";
    // Widgets without a recording show their own state.
    EXPECT_EQ(pushed(replay, QStringLiteral("notes")), QByteArray(R"({"own":"notes","touchMode":false})"));
    // Four pushes plus one snapshot call make the five live builds.
    EXPECT_EQ(live.built, 5) << "every push still builds the widget's own state";
}

TEST(ReplayedWidgetServices, WhatAStateRepeatsFromTheOneBeforeSharesItsBytes)
{
    test::TempDir folder;
    folder.write(QStringLiteral("cpu@A.jsonl"), "{\"list\":[1,2],\"m\":{\"a\":1,\"b\":2},\"n\":1}\n"
                                                "{\"list\":[1,2],\"m\":{\"a\":1,\"b\":3},\"n\":2}\n");
    LiveServices live;
    ReplayedWidgetServices replay(live, folder.path());
    const WidgetStateText first = replay.state(WidgetManifest{}, QStringLiteral("cpu@A"), false);
    replay.advance();
    const WidgetStateText second = replay.state(WidgetManifest{}, QStringLiteral("cpu@A"), false);
    ASSERT_EQ(widgetStateJson(second), QByteArray(R"({"list":[1,2],"m":{"a":1,"b":3},"n":2})"));
    // The three top-level members are list, m and n, in that order.
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // list is unchanged and shares its bytes; inside m, "a":1 shares while "b" changed; n changed
    // and does not share.
    EXPECT_TRUE(second[0].json.isSharedWith(first[0].json)) << "an unchanged member";
    EXPECT_TRUE(second[1].members[0].json.isSharedWith(first[1].members[0].json)) << "an unchanged part";
    EXPECT_FALSE(second[1].members[1].json.isSharedWith(first[1].members[1].json));
    EXPECT_FALSE(second[2].json.isSharedWith(first[2].json));
}

TEST(ReplayedWidgetServices, EachSecondAndEachLiveChangeAskForPushes)
{
    test::TempDir folder;
    LiveServices live;
    ReplayedWidgetServices replay(live, folder.path());
    int changes = 0;
    QObject::connect(&replay, &WidgetServices::changed, [&changes] { ++changes; });
    replay.advance();
    // One advance and one live change each emit changed exactly once.
    Q_EMIT live.changed();
    EXPECT_EQ(changes, 2);
}

} // namespace
