/*
 * Drives PulseAudioSystem and SystemAudioService against a private pulseaudio server that has two
 * null sinks, Speakers and Headphones. Each change is checked twice: in the client's own state,
 * and through a fresh client, which shows the server took it. Other tests stop and restart the
 * server, start it with no sinks, or point the client at a socket path with nothing behind it.
 * Tests poll with waitUntil until the client has caught up with the server.
 */
#include "integrations/SystemAudioService.h"
#include "platform/linux/PulseAudioSystem.h"
#include "support/PulseServer.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::PulseServer;
using tavlora::test::waitUntil;

namespace {

// Output ids follow the order the sinks are loaded in: 0 for speakers and 1 for headphones.
const QList<AudioOutputDevice> bothSinks = {{0, QStringLiteral("Speakers")}, {1, QStringLiteral("Headphones")}};

// Short retry delays (firstRetryMs 50, longestRetryMs 200) let a reconnect happen well within the
// test's waits.
PulseAudioSystem::Options quickOptions(const QByteArray &server)
{
    PulseAudioSystem::Options options;
    options.server = server;
    options.firstRetryMs = 50;
    options.longestRetryMs = 200;
    return options;
}

// Both null sinks are listed (the first is the default).
bool settled(PulseAudioSystem &audio)
{
    const AudioSystemState state = audio.state();
    return state.outputs.size() == 2 && state.defaultOutput.has_value();
}

class PulseAudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails where the pulseaudio program is missing; on a failed start, the
        // server log explains why.
        if (PulseServer::program().isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/debian-packages.txt lists it)";
        ASSERT_TRUE(server.start()) << server.log().toStdString();
    }

    // What a fresh client reads from the server: proves a change reached it.
    AudioSystemState freshRead()
    {
        // A new client for each call, destroyed on return, so nothing cached from earlier reads
        // can give the answer.
        PulseAudioSystem reader(quickOptions(server.address()));
        waitUntil([&] { return settled(reader); });
        return reader.state();
    }

    PulseServer server{{QStringLiteral("module-null-sink sink_name=speakers "
                                       "sink_properties=device.description=Speakers"),
                        QStringLiteral("module-null-sink sink_name=headphones "
                                       "sink_properties=device.description=Headphones")}};
};

TEST_F(PulseAudioSystemTest, ListsSinksAndChangesVolumeMuteAndDefault)
{
    PulseAudioSystem audio(quickOptions(server.address()));
    ASSERT_TRUE(waitUntil([&] { return settled(audio); }));
    AudioSystemState state = audio.state();
    EXPECT_EQ(state.outputs, bothSinks);
    EXPECT_EQ(state.defaultOutput, 0u);
    EXPECT_EQ(state.volume, 1.0);
    EXPECT_EQ(state.muted, false);

    // Both changes name sink 0 explicitly, and the local state shows them straight after, with no
    // wait.
    ASSERT_TRUE(audio.setVolume(0, 0.25));
    ASSERT_TRUE(audio.setMuted(0, true));
    EXPECT_EQ(audio.state().volume, 0.25);
    EXPECT_EQ(audio.state().muted, true);
    state = freshRead();
    EXPECT_EQ(state.volume, 0.25);
    EXPECT_EQ(state.muted, true);

    ASSERT_TRUE(audio.setDefaultOutput(1));
    EXPECT_EQ(audio.state().defaultOutput, 1u);
    state = freshRead();
    EXPECT_EQ(state.defaultOutput, 1u);
    EXPECT_EQ(state.volume, 1.0);   // the headphones' own
    EXPECT_EQ(state.muted, false);

    // A change made by another client arrives by subscription.
    PulseAudioSystem other(quickOptions(server.address()));
    ASSERT_TRUE(waitUntil([&] { return settled(other); }));
    // Sink 1 is now audio's default, so audio's volume can change only through the server telling
    // it about the other client's change.
    ASSERT_TRUE(other.setVolume(1, 0.5));
    EXPECT_TRUE(waitUntil([&] { return audio.state().volume == 0.5; }));

    // Id 7 names no sink, so each change is refused.
    EXPECT_FALSE(audio.setVolume(7, 0.5));
    EXPECT_FALSE(audio.setMuted(7, true));
    EXPECT_FALSE(audio.setDefaultOutput(7));
}

TEST_F(PulseAudioSystemTest, ServiceDrivesTheServer)
{
    SystemAudioService service(std::make_unique<PulseAudioSystem>(quickOptions(server.address())), {});
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll calls refresh before reading state, so the service's view catches up once
            // the client has listed both sinks.
            service.refresh();
            return service.state().value(QStringLiteral("outputs")).toArray().size() == 2;
        }));
    // The service reports sink ids as strings, with names taken from the device descriptions given
    // to the server.
    EXPECT_EQ(service.state().value(QStringLiteral("outputs")).toArray(),
              (QJsonArray{QJsonObject{{"id", "0"}, {"name", "Speakers"}},
                          QJsonObject{{"id", "1"}, {"name", "Headphones"}}}));
    // output takes the id as a string: "1" moves the default to the headphones, so the volume and
    // mute set after it land there.
    ASSERT_TRUE(service.output(QStringLiteral("1")).ok());
    ASSERT_TRUE(service.setVolume(0.75).ok());
    ASSERT_TRUE(service.mute().ok());
    const AudioSystemState state = freshRead();
    EXPECT_EQ(state.defaultOutput, 1u);
    EXPECT_EQ(state.volume, 0.75);
    EXPECT_EQ(state.muted, true);
    EXPECT_EQ(service.state().value(QStringLiteral("output")), QJsonValue("1"));
    EXPECT_EQ(service.state().value(QStringLiteral("canMute")), QJsonValue(true));
}

TEST_F(PulseAudioSystemTest, ReconnectsWhenTheServerComesBack)
{
    PulseAudioSystem audio(quickOptions(server.address()));
    ASSERT_TRUE(waitUntil([&] { return settled(audio); }));

    // Once the server stops, the client reports itself disconnected, resets its state to the empty
    // default and refuses changes.
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !audio.connected(); }));
    EXPECT_EQ(audio.state(), AudioSystemState());
    EXPECT_FALSE(audio.setVolume(0, 0.5));

    ASSERT_TRUE(server.start()) << server.log().toStdString();
    // Nothing in the test reconnects: the client does so by itself within the time waitUntil
    // allows.
    ASSERT_TRUE(waitUntil([&] { return settled(audio); }));
    EXPECT_EQ(audio.state().outputs, bothSinks);
}

// A server without sinks: connected, but nothing to list, set or mute.
TEST(PulseAudioSystemWithoutSinksTest, HasNoDefaultOutput)
{
    if (PulseServer::program().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/debian-packages.txt lists it)";
    PulseServer server({});
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    PulseAudioSystem audio(quickOptions(server.address()));
    ASSERT_TRUE(waitUntil([&] { return audio.connected(); }));
    EXPECT_EQ(audio.state(), AudioSystemState());
    EXPECT_FALSE(audio.setDefaultOutput(0));
}

// Without a server nothing waits: reads are empty and changes fail at once.
TEST(PulseAudioSystemWithoutServerTest, StateIsEmptyAndChangesFail)
{
    // The unix: address names a path that does not exist, so no connection is ever made.
    PulseAudioSystem audio(quickOptions("unix:/nonexistent/tavlora-test/native"));
    EXPECT_EQ(audio.state(), AudioSystemState());
    EXPECT_FALSE(audio.setVolume(0, 0.5));
    EXPECT_FALSE(audio.setMuted(0, true));
    EXPECT_FALSE(audio.setDefaultOutput(0));
    EXPECT_FALSE(audio.connected());

    SystemAudioService service(std::make_unique<PulseAudioSystem>(quickOptions("unix:/nonexistent/native")), {});
    service.refresh();
    EXPECT_EQ(service.state().value(QStringLiteral("outputs")), QJsonValue(QJsonArray()));
    EXPECT_TRUE(service.state().value(QStringLiteral("volume")).isNull());
    EXPECT_EQ(service.mute().error().message, QStringLiteral("This device does not support mute"));
}

} // namespace
