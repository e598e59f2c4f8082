/*
 * Runs the integration hub as `standardServices` builds it, over a live desktop calendar store and
 * a calendar folder, and checks that `calendar.connect` and `reminders.connect` always get an
 * answer and list the expected titles. One test covers an account that cannot connect, the other a
 * calendar factory that hangs. `DesktopCalendarStore` needs dbus-daemon and Evolution Data Server,
 * so each test first asserts that it is ready. `perform` sends a command and polls until it gets a
 * reply or `answerMs` passes; `titles` then reads the agenda's snapshot.
 */
#include "integrations/IntegrationServices.h"
#include "support/DesktopCalendarStore.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "FakeUrlOpener.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::DesktopCalendarStore;
using tavlora::test::FakeUrlOpener;
using tavlora::test::ManualTime;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// Connect and every refresh are answered within this, whatever the
// calendar accounts do.
constexpr int answerMs = 10'000;

// The hub as the application builds it, over the desktop's calendar store
// and a calendar folder, driven as the agenda widget does.
class DesktopCalendarsHubTest : public ::testing::Test {
protected:
    // The manual clock starts at the current UTC time. The folder gets one timed event and one
    // undated task, which are the items that must still show when the desktop store does not.
    DesktopCalendarsHubTest()
        : time(QDateTime::currentDateTimeUtc())
    {
        // Two days from today at 15:00, late enough that the test's expectations list it with the
        // desktop's events.
        const QDateTime dentist = DesktopCalendarStore::today().addDays(2).addSecs(15 * 3600);
        folder.write(QStringLiteral("Home/home.ics"),
                     DesktopCalendarStore::calendar({"UID:dentist-1\r\nDTSTART:" + DesktopCalendarStore::stamp(dentist)
                                                     + "\r\nDURATION:PT1H\r\nSUMMARY:Dentist\r\n"}));
        // A VTODO holding only a UID and a summary becomes the reminder "Take out the bins".
        folder.write(QStringLiteral("Home/chores.ics"),
                     DesktopCalendarStore::calendar({"UID:bins-1\r\nSUMMARY:Take out the bins\r\n"}, "VTODO"));
    }

    // Turns on both sources: the folder and the desktop calendars. Each test calls it only after
    // asserting that `DesktopCalendarStore` is ready.
    void startHub()
    {
        HostSettings settings;
        settings.calendarFolders = {folder.path()};
        settings.desktopCalendars = true;
        IntegrationServices::Hosts hosts;
        hosts.urlOpener = &opener;
        hub = std::make_unique<IntegrationServices>(support.path(), time, time,
                                                    IntegrationServices::standardServices(time, settings, hosts));
    }

    // The reply, if one came within `answerMs`.
    std::optional<Result<void>> perform(const QString &command)
    {
        // Filled by the callback; it stays empty when no reply came within `answerMs`.
        std::optional<Result<void>> reply;
        hub->perform(command, {}, QStringLiteral("agenda"), [&](Result<void> r) { reply = r; });
        waitUntil(
            [&] {
                // Polled on each wait step, so anything the hub has scheduled on the manual clock
                // gets a chance to run.
                time.advance(0);
                return reply.has_value();
            },
            answerMs);
        return reply;
    }

    QStringList titles(const QString &permission, const QString &list)
    {
        QStringList out;
        // Reads `snapshot(permission, "agenda")[list]` as an array of objects and takes each one's
        // title. The sort makes store order irrelevant and keeps repeats.
        for (const QJsonValue &item : hub->snapshot(permission, QStringLiteral("agenda"))[list].toArray())
            out << item[QStringLiteral("title")].toString();
        out.sort();
        return out;
    }

    TempDir support;
    TempDir folder;
    ManualTime time;
    FakeUrlOpener opener;
    std::unique_ptr<IntegrationServices> hub;
};

} // namespace

// Three rounds show that connecting again keeps getting an answer, not just the first time.
TEST_F(DesktopCalendarsHubTest, AnAccountThatCannotConnectHoldsUpNeitherConnectNorAnyRefresh)
{
    DesktopCalendarStore desktop;
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";
    startHub();

    // The account's calendar and task list never connect; the local ones,
    // the folder's and nothing hidden by the user show.
    for (int round = 0; round < 3; ++round) {
        const std::optional<Result<void>> calendar = perform(QStringLiteral("calendar.connect"));
        ASSERT_TRUE(calendar.has_value()) << "calendar.connect unanswered in round " << round;
        ASSERT_TRUE(calendar->ok()) << calendar->error().message.toStdString();
        // Sorted, so the three "Stand-up" entries stand together; "Dentist" comes from the folder.
        EXPECT_EQ(titles(QStringLiteral("calendar"), QStringLiteral("events")),
                  QStringList({"Dentist", "Stand-up", "Stand-up", "Stand-up", "Team sync"}));

        const std::optional<Result<void>> reminders = perform(QStringLiteral("reminders.connect"));
        ASSERT_TRUE(reminders.has_value()) << "reminders.connect unanswered in round " << round;
        ASSERT_TRUE(reminders->ok()) << reminders->error().message.toStdString();
        EXPECT_EQ(titles(QStringLiteral("reminders"), QStringLiteral("items")),
                  QStringList({"Buy milk", "Send the report", "Take out the bins"}));
    }
}

TEST_F(DesktopCalendarsHubTest, WhileTheCalendarFactoryHangsTheFoldersShowAndConnectIsAnswered)
{
    DesktopCalendarStore desktop;
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";
    startHub();
    // Both connects are first answered while the desktop store works, so the later rounds test a
    // store that was already running.
    ASSERT_TRUE(perform(QStringLiteral("calendar.connect")).has_value());
    ASSERT_TRUE(perform(QStringLiteral("reminders.connect")).has_value());

    // With the factory paused, only the folder's event and task are expected, and each connect
    // must still be answered.
    desktop.pauseCalendarFactory(true);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(perform(QStringLiteral("calendar.connect")).has_value()) << "round " << round;
        EXPECT_EQ(titles(QStringLiteral("calendar"), QStringLiteral("events")), QStringList({"Dentist"}));
        ASSERT_TRUE(perform(QStringLiteral("reminders.connect")).has_value()) << "round " << round;
        EXPECT_EQ(titles(QStringLiteral("reminders"), QStringLiteral("items")), QStringList({"Take out the bins"}));
    }

    // Answering again, it is listed again.
    desktop.pauseCalendarFactory(false);
    // Uses `waitUntil`'s default limit, sending connect again until the desktop's "Team sync" is
    // back.
    EXPECT_TRUE(waitUntil([&] {
        return perform(QStringLiteral("calendar.connect")).has_value()
            && titles(QStringLiteral("calendar"), QStringLiteral("events")).contains(QStringLiteral("Team sync"));
    }));
}
