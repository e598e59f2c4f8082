/*
 * Tests SystemAudioService over a FakeAudioSystem, which logs calls as text and can refuse volume,
 * mute or switching, and over FakeMicrophones, whose factory the service uses to create metering
 * inputs. The service mirrors the system's outputs, default device, volume and mute into a JSON
 * state on refresh and after its own successful changes, emitting changed when it does. Turning
 * the meter on goes through an access request whose answer may arrive through the event loop, so
 * the fixture pumps events after each toggle. The last test drives the same service through
 * IntegrationServices to check that the hub stops a meter no widget reads.
 */
#include "integrations/IntegrationServices.h"
#include "integrations/SystemAudioService.h"
#include "support/ManualTime.h"

#include "FakeAudio.h"
#include "QtPrinters.h"
#include "ScriptedServices.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavlora;
using tavlora::test::FakeAudioSystem;
using tavlora::test::FakeMicrophones;
using tavlora::test::ManualTime;
using namespace tavlora::test;

namespace {

// Status texts for the meter on and off; the level 0..1 spans the −60 to 0 dBFS range, as the −30
// dBFS buffer giving 0.5 shows.
const QString meterOn = QStringLiteral("Live microphone · −60 to 0 dBFS");
const QString meterOff = QStringLiteral("Microphone meter is off");

// Two outputs with the first as default at half volume; the second has an empty name, so the state
// must substitute a fallback.
AudioSystemState twoOutputs()
{
    AudioSystemState s;
    s.outputs = {{3, QStringLiteral("Speakers")}, {17, QString()}};
    s.defaultOutput = 3;
    s.volume = 0.5;
    s.muted = false;
    return s;
}

// Flattens a Result to ok or its error text so expectations compare plain strings.
QString message(const Result<void> &result)
{
    return result.ok() ? QStringLiteral("ok") : result.error().message;
}

class SystemAudioServiceTest : public ::testing::Test {
protected:
    SystemAudioServiceTest()
    {
        // The raw pointer is kept before ownership moves into the service so tests can still
        // change the fake's state and read its call log.
        auto fake = std::make_unique<FakeAudioSystem>();
        system = fake.get();
        system->current = twoOutputs();
        service = std::make_unique<SystemAudioService>(std::move(fake), microphones.factory());
        QObject::connect(service.get(), &AudioService::changed, [this] { ++changes; });
    }

    // Toggles the meter and lets the access answer arrive.
    QString toggleMicrophone()
    {
        // The reply may come synchronously or after processEvents; if neither, pending shows the
        // access request is still open.
        const qsizetype before = replies.size();
        service->microphone([this](Result<void> r) { replies << message(r); });
        QCoreApplication::processEvents();
        return replies.size() > before ? replies.last() : QStringLiteral("pending");
    }

    QJsonValue key(const char *name) const { return service->state().value(QString::fromLatin1(name)); }

    FakeMicrophones microphones;
    FakeAudioSystem *system = nullptr;
    std::unique_ptr<SystemAudioService> service;
    QStringList replies;   // of the microphone toggles, as they arrive
    int changes = 0;
};

TEST_F(SystemAudioServiceTest, StateIsEmptyUntilTheFirstRefresh)
{
    // Before a refresh the state is an empty object, not one filled with defaults.
    EXPECT_EQ(service->state(), QJsonObject());
}

TEST_F(SystemAudioServiceTest, StateListsOutputsAndTheDefaultDevice)
{
    // Ids are published as strings, the nameless device becomes Audio device, and output holds the
    // default device's id.
    system->current.muted = true;
    service->refresh();
    EXPECT_EQ(service->state(),
              (QJsonObject{{"outputs", QJsonArray{QJsonObject{{"id", "3"}, {"name", "Speakers"}},
                                                  QJsonObject{{"id", "17"}, {"name", "Audio device"}}}},
                           {"output", "3"},
                           {"volume", 0.5},
                           {"muted", true},
                           {"canMute", true},
                           {"microphone", false},
                           {"level", 0.0},
                           {"microphoneMessage", meterOff}}));
}

TEST_F(SystemAudioServiceTest, StateWithoutDefaultDeviceHasNoVolumeAndCannotMute)
{
    // With no default device, volume is null, output reads 0 and canMute is false.
    system->current = {};   // no sound server
    service->refresh();
    EXPECT_EQ(service->state(), (QJsonObject{{"outputs", QJsonArray()},
                                             {"output", "0"},
                                             {"volume", QJsonValue::Null},
                                             {"muted", false},
                                             {"canMute", false},
                                             {"microphone", false},
                                             {"level", 0.0},
                                             {"microphoneMessage", meterOff}}));
}

TEST_F(SystemAudioServiceTest, VolumeOutsideZeroToOneIsInvalid)
{
    service->refresh();
    changes = 0;
    // The range is 0 to 1 inclusive and finite; rejected values reach neither the system nor the
    // state.
    for (double value : {-1.0, -0.001, 1.001, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(message(service->setVolume(value)), "Invalid volume") << value;
    }
    EXPECT_TRUE(system->calls.isEmpty());
    EXPECT_EQ(changes, 0);
}

TEST_F(SystemAudioServiceTest, VolumeZeroAndOneAreSetOnTheDefaultDevice)
{
    // No refresh is needed: each call goes to the current default device 3, and the published
    // volume follows every success.
    changes = 0;
    for (double value : {0.0, 1.0}) {
        EXPECT_EQ(message(service->setVolume(value)), "ok");
        EXPECT_EQ(key("volume"), QJsonValue(value));
    }
    EXPECT_EQ(system->calls, (QStringList{"volume 3 0", "volume 3 1"}));
    EXPECT_EQ(changes, 2);
}

TEST_F(SystemAudioServiceTest, RefusedVolumeIsAFixedVolumeAndChangesNothing)
{
    service->refresh();
    // A refusal from the system is reported as fixed volume, and the published volume stays 0.5.
    system->refuseVolume = true;
    changes = 0;
    EXPECT_EQ(message(service->setVolume(0.2)), "This output has fixed volume; use its hardware controls");
    EXPECT_EQ(key("volume"), QJsonValue(0.5));
    EXPECT_EQ(changes, 0);
}

TEST_F(SystemAudioServiceTest, VolumeAndMuteNeedADefaultDevice)
{
    // Without a default device both fail before any call reaches the system.
    system->current.defaultOutput.reset();
    EXPECT_EQ(message(service->setVolume(0.2)), "This output has fixed volume; use its hardware controls");
    EXPECT_EQ(message(service->mute()), "This device does not support mute");
    EXPECT_TRUE(system->calls.isEmpty());
}

TEST_F(SystemAudioServiceTest, MuteTogglesWhatWidgetsLastSaw)
{
    // Before any refresh the missing "muted" counts as not muted.
    EXPECT_EQ(message(service->mute()), "ok");
    EXPECT_EQ(key("muted"), QJsonValue(true));
    EXPECT_EQ(message(service->mute()), "ok");
    EXPECT_EQ(key("muted"), QJsonValue(false));
    // Muted elsewhere but not refreshed since: the toggle still mutes.
    system->current.muted = true;
    EXPECT_EQ(message(service->mute()), "ok");
    // The log shows the flag sent to device 3 each time: 1, 0, then 1 again even though the system
    // was already muted.
    EXPECT_EQ(system->calls, (QStringList{"mute 3 1", "mute 3 0", "mute 3 1"}));
}

TEST_F(SystemAudioServiceTest, RefusedMuteIsReported)
{
    service->refresh();
    system->refuseMute = true;
    changes = 0;
    EXPECT_EQ(message(service->mute()), "This device does not support mute");
    EXPECT_EQ(key("muted"), QJsonValue(false));
    EXPECT_EQ(changes, 0);
}

TEST_F(SystemAudioServiceTest, OutputBeforeTheFirstRefreshIsUnavailable)
{
    // The id is checked against the published list, which is empty before a refresh.
    EXPECT_EQ(message(service->output(QStringLiteral("3"))), "Audio device is unavailable");
    EXPECT_TRUE(system->calls.isEmpty());
}

TEST_F(SystemAudioServiceTest, OutputIdsMustBeListedExactly)
{
    service->refresh();
    // Ids must equal a listed id's text exactly: signs, zero padding, blanks, exponents and
    // unlisted ids fail, as does 4294967313, which is 2^32 + 17.
    for (const char *id : {"", "speakers", "+17", "017", " 17", "17 ", "-17", "4294967313", "5", "1.7e1"}) {
        EXPECT_EQ(message(service->output(QString::fromLatin1(id))), "Audio device is unavailable") << id;
    }
    EXPECT_TRUE(system->calls.isEmpty());
}

TEST_F(SystemAudioServiceTest, OutputSwitchesTheDefaultDevice)
{
    service->refresh();
    changes = 0;
    // A successful switch issues one default call and republishes output as the chosen id.
    EXPECT_EQ(message(service->output(QStringLiteral("17"))), "ok");
    EXPECT_EQ(system->calls, QStringList{"default 17"});
    EXPECT_EQ(key("output"), QJsonValue("17"));
    EXPECT_EQ(changes, 1);
}

TEST_F(SystemAudioServiceTest, RefusedSwitchIsReported)
{
    service->refresh();
    system->refuseSwitch = true;
    // A refused switch keeps output at the previous default.
    EXPECT_EQ(message(service->output(QStringLiteral("17"))), "Could not switch audio output");
    EXPECT_EQ(key("output"), QJsonValue("3"));
}

TEST_F(SystemAudioServiceTest, MicrophoneTogglesOnAndOff)
{
    service->refresh();
    changes = 0;
    // Turning on asks for 2048 frames, publishes microphone true with the live message and a zero
    // level, and emits changed once.
    EXPECT_EQ(toggleMicrophone(), "ok");
    EXPECT_EQ(microphones.running, 1);
    EXPECT_EQ(microphones.framesAsked(), 2048);
    EXPECT_EQ(key("microphone"), QJsonValue(true));
    EXPECT_EQ(key("microphoneMessage"), QJsonValue(meterOn));
    EXPECT_EQ(key("level"), QJsonValue(0.0));   // until the first buffer
    EXPECT_EQ(changes, 1);

    // A buffer at −30 dBFS on the first channel; the level shows with the next refresh.
    const float amplitude = float(std::pow(10.0, -30.0 / 20.0));
    microphones.feed(std::vector<float>(2 * 2048, amplitude), 2);
    EXPECT_EQ(key("level"), QJsonValue(0.0));
    EXPECT_EQ(changes, 1);
    service->refresh();
    EXPECT_NEAR(key("level").toDouble(), 0.5, 1e-5);

    // Turning off stops the input, zeroes the level, restores the off message and emits changed
    // again.
    EXPECT_EQ(toggleMicrophone(), "ok");
    EXPECT_EQ(microphones.running, 0);
    EXPECT_EQ(key("microphone"), QJsonValue(false));
    EXPECT_EQ(key("microphoneMessage"), QJsonValue(meterOff));
    EXPECT_EQ(key("level"), QJsonValue(0.0));
    EXPECT_EQ(changes, 2);
}

TEST_F(SystemAudioServiceTest, BrokenBufferReadsAsSilenceAndAnEmptyOneChangesNothing)
{
    ASSERT_EQ(toggleMicrophone(), "ok");
    // level() reads the latest buffer directly: full scale gives 1, an empty buffer keeps the
    // previous reading, and NaN or infinite samples read as 0 even after a good buffer.
    microphones.feed(std::vector<float>(2048, 1.0f), 1);
    EXPECT_DOUBLE_EQ(service->level(), 1.0);
    microphones.feed({}, 1);
    EXPECT_DOUBLE_EQ(service->level(), 1.0);
    microphones.feed(std::vector<float>(2048, std::numeric_limits<float>::quiet_NaN()), 1);
    EXPECT_DOUBLE_EQ(service->level(), 0.0);
    microphones.feed(std::vector<float>(2048, 1.0f), 1);
    microphones.feed(std::vector<float>(2048, std::numeric_limits<float>::infinity()), 1);
    EXPECT_DOUBLE_EQ(service->level(), 0.0);
}

TEST_F(SystemAudioServiceTest, DeniedAccessLeavesTheMeterOff)
{
    service->refresh();
    // Denied access returns the settings message, starts nothing and leaves the state untouched.
    microphones.grant = false;
    changes = 0;
    EXPECT_EQ(toggleMicrophone(), "Allow microphone access in Settings to enable metering");
    EXPECT_EQ(microphones.running, 0);
    EXPECT_EQ(key("microphone"), QJsonValue(false));
    EXPECT_EQ(key("microphoneMessage"), QJsonValue(meterOff));
    EXPECT_EQ(changes, 0);
}

TEST_F(SystemAudioServiceTest, MeterFailuresLeaveItOff)
{
    // An empty format and {44'100, 0} both mean no microphone, while a start error is passed on
    // verbatim; none of them leaves an input running. A service built without a factory replies
    // synchronously.
    microphones.format = {};
    EXPECT_EQ(toggleMicrophone(), "No microphone is available");
    microphones.format = {44'100, 0};
    EXPECT_EQ(toggleMicrophone(), "No microphone is available");
    microphones.format = {44'100, 1};
    microphones.startError = QStringLiteral("The microphone could not be opened");
    EXPECT_EQ(toggleMicrophone(), "The microphone could not be opened");
    EXPECT_EQ(microphones.running, 0);
    service->refresh();
    EXPECT_EQ(key("microphone"), QJsonValue(false));

    SystemAudioService without(std::make_unique<FakeAudioSystem>(), {});
    std::optional<Result<void>> reply;
    without.microphone([&](Result<void> r) { reply = std::move(r); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(message(*reply), "No microphone is available");
}

TEST_F(SystemAudioServiceTest, SecondToggleWhileStartingIsDropped)
{
    // With the access answer held back, a second toggle while starting replies ok at once and
    // creates no input; granting access then completes the first toggle and the input runs.
    microphones.answerAtOnce = false;
    EXPECT_EQ(toggleMicrophone(), "pending");
    EXPECT_EQ(toggleMicrophone(), "ok");   // dropped: nothing started
    EXPECT_EQ(microphones.created, 1);

    microphones.answerAccess();
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, (QStringList{"ok", "ok"}));
    EXPECT_EQ(microphones.running, 1);
    service->stopMicrophone();
    EXPECT_EQ(microphones.running, 0);
}

TEST_F(SystemAudioServiceTest, RecordingThatEndsByItselfTurnsTheMeterOff)
{
    ASSERT_EQ(toggleMicrophone(), "ok");
    microphones.feed(std::vector<float>(2048, 1.0f), 1);
    changes = 0;

    // When the input ends by itself, the service turns the meter off, resets the level and emits
    // changed once.
    microphones.endRecording();
    EXPECT_EQ(microphones.running, 0);
    EXPECT_EQ(key("microphone"), QJsonValue(false));
    EXPECT_EQ(key("microphoneMessage"), QJsonValue(meterOff));
    EXPECT_EQ(key("level"), QJsonValue(0.0));
    EXPECT_EQ(changes, 1);

    // Stopping afterwards changes nothing; the next toggle starts a fresh input.
    service->stopMicrophone();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(toggleMicrophone(), "ok");
    EXPECT_EQ(microphones.created, 2);
    EXPECT_EQ(key("microphone"), QJsonValue(true));
}

TEST_F(SystemAudioServiceTest, StopWhenOffDoesNothing)
{
    changes = 0;
    service->stopMicrophone();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(service->state(), QJsonObject());
}

TEST_F(SystemAudioServiceTest, AccessAnswerAfterTheServiceIsGoneIsDropped)
{
    // The access answer arrives after the service is destroyed and starts no input.
    microphones.answerAtOnce = false;
    EXPECT_EQ(toggleMicrophone(), "pending");
    service.reset();
    microphones.answerAccess();
    QCoreApplication::processEvents();
    EXPECT_EQ(microphones.running, 0);
}

// The hub stops a running meter at the first tick after no widget has read
// "audio" for five seconds.
TEST(SystemAudioServiceHubTest, MeterStopsWhenNoWidgetReadsAudio)
{
    ManualTime time;
    FakeMicrophones microphones;
    auto fake = std::make_unique<FakeAudioSystem>();
    fake->current = twoOutputs();
    // Every other service is a fake; only the audio service and the ManualTime clock matter here.
    Script script;
    IntegrationServices::Services services;
    services.spotify = std::make_unique<FakeSpotify>(script);
    services.audio = std::make_unique<SystemAudioService>(std::move(fake), microphones.factory());
    services.organizer = std::make_unique<FakeOrganizer>(script);
    services.activity = std::make_unique<ActivityService>(time, QStringLiteral("127.0.0.1"));
    services.ai = std::make_unique<FakeAI>(script);
    services.makeProject = [&](const QString &folder) { return std::make_unique<FakeProject>(script, folder); };
    IntegrationServices hub(QStringLiteral("/support/Vorn"), time, time, std::move(services));

    // The first audio read as widget meter registers a reader before the microphone action;
    // processEvents then delivers the access answer.
    hub.snapshot(QStringLiteral("audio"), QStringLiteral("meter"));
    std::optional<Result<void>> reply;
    hub.perform(QStringLiteral("audio.microphone"), {}, QStringLiteral("meter"),
                [&](Result<void> r) { reply = std::move(r); });
    QCoreApplication::processEvents();
    time.advance(0);
    ASSERT_TRUE(reply && reply->ok());
    ASSERT_EQ(microphones.running, 1);

    // A widget that keeps reading keeps the meter running.
    for (int second = 1; second <= 4; ++second) {
        time.advance(1000);
        hub.tick();
        EXPECT_EQ(hub.snapshot(QStringLiteral("audio"), QStringLiteral("meter"))[QStringLiteral("microphone")],
                  QJsonValue(true));
    }
    EXPECT_EQ(microphones.running, 1);
    // Advancing 5000 ms past the last read at the fourth second, then ticking, stops the input and
    // publishes microphone false.
    time.advance(5000);
    hub.tick();
    EXPECT_EQ(microphones.running, 0);
    EXPECT_EQ(hub.audio().state()[QStringLiteral("microphone")], QJsonValue(false));
}

} // namespace
