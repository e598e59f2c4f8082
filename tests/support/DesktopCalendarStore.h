#pragma once

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <vector>

#include <signal.h>

namespace tavlora::test {

// The desktop's calendar store as a desktop runs it: its source registry
// and calendar factory on a private session bus, with private XDG folders.
// Shown: the local calendar "Work" (a meeting with a link tomorrow at
// 10:00 UTC, a daily stand-up from the day after at 9:00 for three days)
// and the local task list "Errands" ("Send the report", due, and "Buy
// milk"). Hidden by the user: the calendar "Private" ("Dinner") and the
// task list "Someday" ("Learn the cello"). And an account that never
// connects: the calendar "Team" and the task list "Team tasks" on a CalDAV
// server at 127.0.0.1:1. Stopped when the object goes.
class DesktopCalendarStore {
public:
    // `furnish` lays out more sources and their files (below XDG_CONFIG_HOME
    // and XDG_DATA_HOME, as "config/…" and "data/…") before the store starts.
    explicit DesktopCalendarStore(const std::function<void(const TempDir &)> &furnish = {})
    {
        writeSources();
        if (furnish)
            furnish(m_home);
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
        m_address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_ready = startServices();
    }

    ~DesktopCalendarStore()
    {
        stopServices();
        stopBus();
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    bool ready() const { return m_ready; }
    QByteArray tasks() const { return m_home.read(QStringLiteral("data/evolution/tasks/tavlora-errands/tasks.ics")); }

    // The store's services killed, as a crash or an update of the desktop
    // does, and started again.
    bool restartServices()
    {
        stopServices();
        m_ready = startServices();
        return m_ready;
    }

    // Stops or continues the calendar factory: while stopped it takes
    // calls and never answers them.
    void pauseCalendarFactory(bool paused)
    {
        if (m_services.size() > 1)
            ::kill(pid_t(m_services[1]->processId()), paused ? SIGSTOP : SIGCONT);
    }

    // The session bus goes away (the desktop session ends).
    void stopBus()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // A time as the store's files write it, in UTC.
    static QByteArray stamp(const QDateTime &t)
    {
        return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    }
    static QDateTime today() { return QDateTime(QDate::currentDate(), QTime(0, 0), QTimeZone::utc()); }

    // A calendar file holding these events (VEVENT lines without BEGIN/END).
    static QByteArray calendar(const QList<QByteArray> &events, const QByteArray &kind = "VEVENT")
    {
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
        for (const QByteArray &event : events)
            text += "BEGIN:" + kind + "\r\n" + event + "END:" + kind + "\r\n";
        return text + "END:VCALENDAR\r\n";
    }

    // A local calendar or task list ("Calendar" or "Task List").
    static QByteArray localSource(const QByteArray &name, const QByteArray &section, bool selected = true)
    {
        return "[Data Source]\nDisplayName=" + name + "\nEnabled=true\nParent=local-stub\n\n[" + section
            + "]\nBackendName=local\nSelected=" + (selected ? "true" : "false") + "\n";
    }

private:
    static QByteArray unreachableSource(const QByteArray &name, const QByteArray &section, const QByteArray &path)
    {
        return "[Data Source]\nDisplayName=" + name + "\nEnabled=true\nParent=\n\n[" + section
            + "]\nBackendName=caldav\nSelected=true\n\n[Authentication]\nHost=127.0.0.1\nPort=1\nUser=someone\n"
              "Method=plain/password\n\n[Security]\nMethod=none\n\n[Offline]\nStaySynchronized=true\n\n"
              "[WebDAV Backend]\nResourcePath="
            + path + "\nResourceUri=http://127.0.0.1:1" + path + "\n";
    }

    void writeSources()
    {
        const QDateTime sync = today().addDays(1).addSecs(10 * 3600);
        const QDateTime standup = today().addDays(2).addSecs(9 * 3600);
        const QDateTime dinner = today().addDays(1).addSecs(19 * 3600);
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-work.source"), localSource("Work", "Calendar"));
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-errands.source"),
                     localSource("Errands", "Task List"));
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-private.source"),
                     localSource("Private", "Calendar", false));
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-someday.source"),
                     localSource("Someday", "Task List", false));
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-team.source"),
                     unreachableSource("Team", "Calendar", "/calendars/team/"));
        m_home.write(QStringLiteral("config/evolution/sources/tavlora-team-tasks.source"),
                     unreachableSource("Team tasks", "Task List", "/tasks/team/"));
        // The contacts' birthdays calendar needs the address book; not here.
        m_home.write(QStringLiteral("config/evolution/sources/birthdays.source"),
                     "[Data Source]\nDisplayName=Birthdays & Anniversaries\nEnabled=false\nParent=contacts-stub\n\n"
                     "[Calendar]\nBackendName=contacts\n");
        m_home.write(QStringLiteral("data/evolution/calendar/tavlora-work/calendar.ics"),
                     calendar({"UID:sync-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(sync) + "\r\nDTEND:"
                                   + stamp(sync.addSecs(1800))
                                   + "\r\nSUMMARY:Team sync\r\nLOCATION:https://acme.zoom.us/j/1\r\n",
                               "UID:standup-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(standup) + "\r\nDTEND:"
                                   + stamp(standup.addSecs(900))
                                   + "\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Stand-up\r\n"}));
        m_home.write(QStringLiteral("data/evolution/calendar/tavlora-private/calendar.ics"),
                     calendar({"UID:dinner-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(dinner) + "\r\nDTEND:"
                               + stamp(dinner.addSecs(7200)) + "\r\nSUMMARY:Dinner\r\n"}));
        m_home.write(QStringLiteral("data/evolution/tasks/tavlora-errands/tasks.ics"),
                     calendar({"UID:report-1\r\nDTSTAMP:20260101T000000Z\r\nSEQUENCE:2\r\nSUMMARY:Send the report\r\n"
                               "PERCENT-COMPLETE:20\r\nDUE:"
                                   + stamp(sync) + "\r\n",
                               "UID:milk-1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Buy milk\r\n"},
                              "VTODO"));
        m_home.write(QStringLiteral("data/evolution/tasks/tavlora-someday/tasks.ics"),
                     calendar({"UID:cello-1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Learn the cello\r\n"}, "VTODO"));
    }

    // Each service is waited for on the bus before the next starts, so the
    // bus never starts a second copy of it.
    bool startServices()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(m_address), QStringLiteral("eds-test"));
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
        bool started = true;
        for (const auto &[name, arguments, busName] : services) {
            const QString program = QStandardPaths::findExecutable(
                name, {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/evolution"),
                       QStringLiteral("/usr/libexec/evolution-data-server")});
            if (program.isEmpty()) {
                started = false;
                break;
            }
            auto *process = new QProcess;
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(program, arguments);
            m_services.emplace_back(process);
            if (!waitUntil([&] { return bus.interface()->isServiceRegistered(busName).value(); }, 30'000)) {
                started = false;
                break;
            }
        }
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("eds-test"));
        return started;
    }

    // The calendar factory runs each backend in a process of its own.
    static QList<qint64> childrenOf(qint64 pid)
    {
        QList<qint64> children;
        QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile file(tasks.next() + QStringLiteral("/children"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : file.readAll().split(' ')) {
                if (const qint64 id = child.trimmed().toLongLong(); id > 0)
                    children << id;
            }
        }
        return children;
    }

    void stopServices()
    {
        for (auto it = m_services.rbegin(); it != m_services.rend(); ++it) {
            for (const qint64 child : childrenOf((*it)->processId()))
                ::kill(pid_t(child), SIGKILL);
            (*it)->kill();
            (*it)->waitForFinished();
        }
        m_services.clear();
    }

    TempDir m_home;
    QList<std::pair<const char *, QByteArray>> m_saved;
    QProcess m_bus;
    QByteArray m_address;
    std::vector<std::unique_ptr<QProcess>> m_services;
    bool m_ready = false;
};

} // namespace tavlora::test
