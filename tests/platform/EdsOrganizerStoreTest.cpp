#include "platform/linux/EdsOrganizerStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

// The desktop's calendar store as a desktop runs it: its source registry
// and calendar factory on a private session bus, with private XDG folders
// holding a local calendar "Work" and a local task list "Errands".
class DesktopCalendarStore {
public:
    DesktopCalendarStore()
    {
        const QDateTime today(QDate::currentDate(), QTime(0, 0), QTimeZone::utc());
        const auto stamp = [](const QDateTime &t) {
            return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        };
        const QDateTime sync = today.addDays(1).addSecs(10 * 3600);
        const QDateTime standup = today.addDays(2).addSecs(9 * 3600);
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-work.source"),
                     "[Data Source]\nDisplayName=Work\nEnabled=true\nParent=local-stub\n\n"
                     "[Calendar]\nBackendName=local\n");
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-errands.source"),
                     "[Data Source]\nDisplayName=Errands\nEnabled=true\nParent=local-stub\n\n"
                     "[Task List]\nBackendName=local\n");
        // The contacts' birthdays calendar needs the address book; not here.
        m_home.write(QStringLiteral("config/evolution/sources/birthdays.source"),
                     "[Data Source]\nDisplayName=Birthdays & Anniversaries\nEnabled=false\nParent=contacts-stub\n\n"
                     "[Calendar]\nBackendName=contacts\n");
        m_home.write(QStringLiteral("data/evolution/calendar/tavlora-work/calendar.ics"),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                     "BEGIN:VEVENT\r\nUID:sync-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(sync)
                         + "\r\nDTEND:" + stamp(sync.addSecs(1800))
                         + "\r\nSUMMARY:Team sync\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:standup-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(standup)
                         + "\r\nDTEND:" + stamp(standup.addSecs(900))
                         + "\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        m_home.write(QStringLiteral("data/evolution/tasks/tavlora-errands/tasks.ics"),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                     "BEGIN:VTODO\r\nUID:report-1\r\nDTSTAMP:20260101T000000Z\r\nSEQUENCE:2\r\n"
                     "SUMMARY:Send the report\r\nPERCENT-COMPLETE:20\r\nDUE:" + stamp(sync)
                         + "\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:milk-1\r\nDTSTAMP:20260101T000000Z\r\n"
                           "SUMMARY:Buy milk\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
        QDir().mkpath(m_home.file(QStringLiteral("cache")));
        QDir().mkpath(m_home.file(QStringLiteral("runtime")));
        QFile::setPermissions(m_home.file(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                           | QFileDevice::ExeOwner);

        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"})
            m_saved.append({name, qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.file(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.file(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.file(QStringLiteral("cache"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.file(QStringLiteral("runtime"))));
        qputenv("GSETTINGS_BACKEND", "memory");

        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !waitUntil([&] { return m_bus.canReadLine(); }, 20'000))
            return;
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("eds-test"));
        // Each service is waited for on the bus before the next starts, so
        // the bus never starts a second copy of it.
        struct Service {
            QString program;
            QStringList arguments;
            QString busName;
        };
        const Service services[] = {
            {QStringLiteral("evolution-source-registry"), {}, QStringLiteral("org.gnome.evolution.dataserver.Sources5")},
            // Not leaving between the test's steps.
            {QStringLiteral("evolution-calendar-factory"), {QStringLiteral("--keep-running")},
             QStringLiteral("org.gnome.evolution.dataserver.Calendar8")},
        };
        for (const auto &[name, arguments, busName] : services) {
            const QString program = QStandardPaths::findExecutable(
                name, {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/evolution"),
                       QStringLiteral("/usr/libexec/evolution-data-server")});
            if (program.isEmpty())
                return;
            auto *process = new QProcess;
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(program, arguments);
            m_services.emplace_back(process);
            if (!waitUntil([&] { return bus.interface()->isServiceRegistered(busName).value(); }, 30'000))
                return;
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("eds-test"));
        m_ready = true;
    }

    ~DesktopCalendarStore()
    {
        for (auto &process : m_services) {
            process->kill();
            process->waitForFinished();
        }
        m_bus.kill();
        m_bus.waitForFinished();
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    bool ready() const { return m_ready; }
    QByteArray tasks() const { return m_home.read(QStringLiteral("data/evolution/tasks/tavlora-errands/tasks.ics")); }

private:
    TempDir m_home;
    QList<std::pair<const char *, QByteArray>> m_saved;
    QProcess m_bus;
    std::vector<std::unique_ptr<QProcess>> m_services;
    bool m_ready = false;
};

QString describe(const CalendarEvent &e)
{
    return QStringLiteral("%1 | %2 | %3 | %4").arg(e.title, e.calendar, e.start.toUTC().toString(Qt::ISODate),
                                                   e.location.value_or(QStringLiteral("-")));
}

QStringList describe(const QList<Reminder> &reminders)
{
    QStringList out;
    for (const Reminder &r : reminders)
        out << r.identifier + u'|' + r.title + u'|' + r.list + u'|' + (r.due ? QStringLiteral("due") : QString());
    return out;
}

QList<Reminder> remindersOf(EdsOrganizerStore &store)
{
    std::optional<QList<Reminder>> answer;
    store.incompleteReminders([&](QList<Reminder> reminders) { answer = std::move(reminders); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(QList<Reminder>());
}

} // namespace

TEST(EdsOrganizerStore, ListsEventsAndToDosOfTheDesktopStoreAndCompletesThroughIt)
{
    DesktopCalendarStore desktop;
    ASSERT_TRUE(desktop.ready()) << "dbus-daemon or Evolution Data Server did not start";

    EdsOrganizerStore store(QTimeZone::utc());
    ASSERT_TRUE(waitUntil([&] { return store.access(OrganizerStore::Kind::events) != OrganizerStore::Access::notDetermined; }));
    EXPECT_EQ(store.access(OrganizerStore::Kind::events), OrganizerStore::Access::granted);
    EXPECT_EQ(store.access(OrganizerStore::Kind::reminders), OrganizerStore::Access::granted);

    const QDateTime today(QDate::currentDate(), QTime(0, 0), QTimeZone::utc());
    std::optional<QList<CalendarEvent>> events;
    store.events(today, today.addDays(7), {}, [&](QList<CalendarEvent> found) { events = std::move(found); });
    ASSERT_TRUE(waitUntil([&] { return events.has_value(); }));
    QStringList listed;
    for (const CalendarEvent &e : *events)
        listed << describe(e);
    listed.sort();
    const auto at = [&](int days, int hours) { return today.addDays(days).addSecs(hours * 3600).toUTC().toString(Qt::ISODate); };
    // The calendar is named by its source; the daily series is expanded.
    EXPECT_EQ(listed.join(u'\n').toStdString(), QStringList({
                          QStringLiteral("Stand-up | Work | %1 | -").arg(at(2, 9)),
                          QStringLiteral("Stand-up | Work | %1 | -").arg(at(3, 9)),
                          QStringLiteral("Stand-up | Work | %1 | -").arg(at(4, 9)),
                          QStringLiteral("Team sync | Work | %1 | https://acme.zoom.us/j/1").arg(at(1, 10)),
                      }).join(u'\n').toStdString());

    const QStringList open = describe(remindersOf(store));
    EXPECT_TRUE(open.contains(QStringLiteral("report-1|Send the report|Errands|due"))) << open.join(u'\n').toStdString();
    EXPECT_TRUE(open.contains(QStringLiteral("milk-1|Buy milk|Errands|"))) << open.join(u'\n').toStdString();

    const QDateTime when(QDate::currentDate(), QTime(8, 15), QTimeZone::utc());
    std::optional<Result<bool>> saved;
    store.completeReminder(QStringLiteral("report-1"), when, [&](Result<bool> r) { saved = r; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok()) << saved->error().message.toStdString();
    EXPECT_TRUE(saved->value());

    // The store shows it completed: gone from the open to-dos, and saved
    // with the fields sync tools compare.
    EXPECT_EQ(describe(remindersOf(store)), QStringList({"milk-1|Buy milk|Errands|"}));
    const QByteArray stamp = when.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    ASSERT_TRUE(waitUntil([&] { return desktop.tasks().contains("STATUS:COMPLETED"); }, 30'000)) << desktop.tasks().constData();
    const QByteArray written = desktop.tasks();
    // The store stamps LAST-MODIFIED with its own time of saving.
    const QList<QByteArray> fields = {"COMPLETED:" + stamp, "PERCENT-COMPLETE:100", "DTSTAMP:" + stamp,
                                      "LAST-MODIFIED:", "SEQUENCE:3"};
    for (const QByteArray &line : fields)
        EXPECT_TRUE(written.contains(line)) << line.constData() << "\n" << written.constData();

    // An identifier no task list holds is not found.
    saved.reset();
    store.completeReminder(QStringLiteral("nobody"), when, [&](Result<bool> r) { saved = r; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok());
    EXPECT_FALSE(saved->value());
}

TEST(EdsOrganizerStore, WithoutTheStoreThereIsNoAccessAndNoWait)
{
    // A bus nobody answers on: the store is unavailable, and says so.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    {
        EdsOrganizerStore store(QTimeZone::utc());
        std::optional<Result<bool>> granted;
        store.requestAccess(OrganizerStore::Kind::events, [&](Result<bool> r) { granted = r; });
        ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
        ASSERT_TRUE(granted->ok());
        EXPECT_FALSE(granted->value());
        EXPECT_EQ(store.access(OrganizerStore::Kind::events), OrganizerStore::Access::denied);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}
