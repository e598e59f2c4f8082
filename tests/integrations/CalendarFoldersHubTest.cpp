/*
 * Drives an IntegrationServices hub through the same commands and snapshots the agenda widget
 * uses. The hub runs over a private copy of the fixture calendar folders, with desktop calendars
 * off, so tests can change files without touching the fixtures. Completing a reminder, for
 * example, writes STATUS:COMPLETED back into an .ics file. perform sends one command and pumps the
 * manual clock until its callback fires, and titles pulls one list of titles out of a snapshot.
 * Snapshots stay empty until a connect command succeeds, so each test connects before it reads
 * events or reminders.
 */
#include "integrations/IntegrationServices.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "FakeUrlOpener.h"
#include "QtPrinters.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::FakeUrlOpener;
using tavlora::test::ManualTime;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// The hub with this build's organizer over a copy of the fixture calendars,
// driven by widget commands as the agenda widget sends them.
IntegrationServices::Hosts opening(UrlOpener &opener)
{
    // Only the URL opener is set. The join test compares the fake's opened list against the URL it
    // expects.
    IntegrationServices::Hosts hosts;
    hosts.urlOpener = &opener;
    return hosts;
}

class CalendarFoldersHubTest : public ::testing::Test {
protected:
    CalendarFoldersHubTest()
        : time(QDateTime(QDate(2026, 3, 26), QTime(8, 0), QTimeZone::utc()))
    {
        const QString fixtures = QStringLiteral(TAVLORA_TEST_FIXTURES "/calendars/accounts");
        QDirIterator it(fixtures, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            // Each file keeps its path relative to the fixture root, so the account subfolders,
            // such as home/tasks.ics, are recreated under calendars.
            calendars.write(QDir(fixtures).relativeFilePath(file.fileName()), file.readAll());
        }
        HostSettings settings;
        settings.calendarFolders = {calendars.path()};
        settings.desktopCalendars = false;
        // The same ManualTime is passed for both clock arguments, so one hand-advanced clock
        // drives the hub.
        hub = std::make_unique<IntegrationServices>(support.path(), time, time,
                                                    IntegrationServices::standardServices(time, settings, opening(opener)));
    }

    Result<void> perform(const QString &command, const QJsonObject &payload = {})
    {
        std::optional<Result<void>> reply;
        hub->perform(command, payload, QStringLiteral("agenda"), [&](Result<void> r) { reply = r; });
        // The reply can arrive later. advance(0) lets due work run without moving time. If
        // waitUntil gives up, the EXPECT fails and value_or returns a "no reply" error, so the
        // caller's assertion fails instead of reading an empty optional.
        EXPECT_TRUE(waitUntil([&] {
            time.advance(0);
            return reply.has_value();
        }));
        return reply.value_or(Result<void>(Error{QStringLiteral("no reply")}));
    }

    QStringList titles(const QString &permission, const QString &list)
    {
        QStringList out;
        // A list missing from the snapshot reads as undefined, and toArray turns that into an
        // empty array, so the result is an empty list.
        for (const QJsonValue &item : hub->snapshot(permission, QStringLiteral("agenda"))[list].toArray())
            out << item[QStringLiteral("title")].toString();
        return out;
    }

    TempDir support;
    TempDir calendars;
    ManualTime time;
    FakeUrlOpener opener;
    std::unique_ptr<IntegrationServices> hub;
};

} // namespace

TEST_F(CalendarFoldersHubTest, AgendaShowsJoinsAndCompletes)
{
    // Before any connect, the calendar snapshot is an empty object, not one with authorized false.
    EXPECT_EQ(hub->snapshot(QStringLiteral("calendar"), QStringLiteral("agenda")), QJsonObject());

    ASSERT_TRUE(perform(QStringLiteral("calendar.connect")).ok());
    const QJsonObject calendar = hub->snapshot(QStringLiteral("calendar"), QStringLiteral("agenda"));
    EXPECT_EQ(calendar[QStringLiteral("authorized")], true);
    const QStringList events = titles(QStringLiteral("calendar"), QStringLiteral("events"));
    EXPECT_TRUE(events.contains(QStringLiteral("Quarterly review"))) << events.join(", ").toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("Daily stand-up (moved)"))) << events.join(", ").toStdString();

    QString standup;
    // Event ids come from the hub, so the moved stand-up's id is looked up by title rather than
    // written into the test.
    for (const QJsonValue &e : calendar[QStringLiteral("events")].toArray()) {
        if (e[QStringLiteral("title")] == QLatin1String("Daily stand-up (moved)"))
            standup = e[QStringLiteral("id")].toString();
    }
    ASSERT_TRUE(perform(QStringLiteral("calendar.join"), {{"id", standup}}).ok());
    // Joining opens exactly one URL, taken from that event's data.
    EXPECT_EQ(opener.opened, QList<QUrl>({QUrl(QStringLiteral("https://acme.zoom.us/j/123456789?pwd=Xk2bQ"))}));

    ASSERT_TRUE(perform(QStringLiteral("reminders.connect")).ok());
    // Reminders come back in the hub's order. Completing one removes it from the list and marks it
    // in the source file, with the CRLF line ending that iCalendar uses.
    EXPECT_EQ(titles(QStringLiteral("reminders"), QStringLiteral("items")),
              QStringList({"Water the plants", "File the tax return", "Buy milk"}));

    ASSERT_TRUE(perform(QStringLiteral("reminders.complete"), {{"id", "todo-taxes"}}).ok());
    EXPECT_EQ(titles(QStringLiteral("reminders"), QStringLiteral("items")),
              QStringList({"Water the plants", "Buy milk"}));
    EXPECT_TRUE(calendars.read(QStringLiteral("home/tasks.ics")).contains("STATUS:COMPLETED\r\n"));

    // An id the hub does not know fails with a message rather than succeeding silently.
    const Result<void> unknown = perform(QStringLiteral("reminders.complete"), {{"id", "nobody"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "Reminder is unavailable");
}

TEST_F(CalendarFoldersHubTest, NoFolderNoAccess)
{
    HostSettings settings;
    settings.calendarFolders = {calendars.file(QStringLiteral("missing"))};
    settings.desktopCalendars = false;
    // The fixture's hub is replaced by one over a folder that does not exist.
    hub = std::make_unique<IntegrationServices>(support.path(), time, time,
                                                IntegrationServices::standardServices(time, settings, opening(opener)));
    hub->snapshot(QStringLiteral("calendar"), QStringLiteral("agenda"));   // the widget reads, then connects
    const Result<void> r = perform(QStringLiteral("calendar.connect"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "No calendars found. Add an account in your calendar app, or put .ics files in ~/.local/share/calendars.");
    // After a failed connect the snapshot reports authorized false, unlike the empty object seen
    // before any connect.
    EXPECT_EQ(hub->snapshot(QStringLiteral("calendar"), QStringLiteral("agenda"))[QStringLiteral("authorized")],
              false);
}
