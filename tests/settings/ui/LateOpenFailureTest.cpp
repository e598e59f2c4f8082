// Openings that are answered before their opener's verdict (a meeting link,
// a folder, a package shown in the file manager) and the launcher's Files:
// a handler that gives up after it started ends in the toast with the
// opener's words and exit status, one that succeeds leaves none.
#include "app/StoreFixture.h"
#include "integrations/QtPrinters.h"
#include "model/LauncherConfiguration.h"
#include "platform/HostSettings.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "platform/linux/ui/DesktopWorkspace.h"
#include "settings/WidgetLibrary.h"
#include "support/PackageFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace tavlora;
using namespace tavlora::test;

namespace {

constexpr char meetingCalendar[] = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tavlora tests//EN\r\n"
                                   "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20260101T000000Z\r\n"
                                   "DTSTART:20260105T150000Z\r\nDTEND:20260105T153000Z\r\nSUMMARY:Stand-up\r\n"
                                   "DESCRIPTION:Join: https://acme.zoom.us/j/1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Each of the four cases fits the test's time-out also when it fails.
constexpr int waitMs = 20'000;

const QString reason =
    QStringLiteral("No application is registered as handling this file (gio ended with exit status 3)");

class LateOpenFailure : public StoreTest {
protected:
    void SetUp() override
    {
        // gio is this script: it fails, as without a handler for the target,
        // once the file "fail" exists; every run adds a line to "runs".
        const QString gio = bin.write(
            QStringLiteral("gio"),
            QStringLiteral("#!/bin/sh\nif [ -e '%1' ]; then\n"
                           "  echo \"gio: $3: No application is registered as handling this file\" >&2\n"
                           "  echo failed >> '%2'\n  exit 3\nfi\necho opened >> '%2'\n")
                .arg(bin.file(QStringLiteral("fail")), bin.file(QStringLiteral("runs")))
                .toUtf8());
        QFile::setPermissions(gio, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.set("PATH", bin.path().toUtf8());
        // No file manager answers on a bus: revealing opens the folder.
        environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        workspace = std::make_unique<DesktopWorkspace>();

        writePackage(resources, QStringLiteral("Widgets/clock.vornwidget"), validManifest());
        calendars.write(QStringLiteral("work/meeting.ics"), meetingCalendar);
        HostSettings settings;
        settings.calendarFolders = {calendars.path()};
        settings.desktopCalendars = false;
        IntegrationServices::Hosts hosts;
        hosts.urlOpener = workspace.get();
        VornStore::Setup setup = storeSetup();
        setup.launcher = &desktop;
        setup.services = IntegrationServices::standardServices(time, settings, hosts);
        store = std::make_unique<VornStore>(std::move(setup));
        library = std::make_unique<WidgetLibrary>(WidgetLibrary::Setup{store.get(), workspace.get()});
        QObject::connect(store.get(), &VornStore::toastChanged, [this] {
            if (store->toast())
                toasts << *store->toast();
        });
    }

    Result<void> perform(const QString &command, const QJsonObject &payload = {})
    {
        std::optional<Result<void>> reply;
        store->services().perform(command, payload, QStringLiteral("agenda"), [&](Result<void> r) { reply = r; });
        EXPECT_TRUE(waitUntil([&] {
            time.advance(0);
            return reply.has_value();
        }));
        return reply.value_or(Result<void>(Error{QStringLiteral("no reply")}));
    }

    // Joins the listed meeting; the widget's answer comes at once, whatever
    // the handler does later.
    void joinMeeting()
    {
        ASSERT_TRUE(perform(QStringLiteral("calendar.connect")).ok());
        const QJsonArray events =
            store->services().snapshot(QStringLiteral("calendar"), QStringLiteral("agenda"))[QStringLiteral("events")]
                .toArray();
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(perform(QStringLiteral("calendar.join"), {{"id", events[0][QStringLiteral("id")]}}).ok());
    }

    void launchFiles()
    {
        for (const Shortcut &shortcut : LauncherConfiguration::standard()) {
            if (shortcut.bundleID == QLatin1String("com.apple.finder"))
                store->launch(shortcut);
        }
    }

    QStringList runs() const
    {
        return QString::fromUtf8(bin.read(QStringLiteral("runs"))).split(u'\n', Qt::SkipEmptyParts);
    }

    // Opens once with a handler that succeeds, then once with one that fails.
    void openThenFail(const std::function<void()> &open)
    {
        open();
        ASSERT_TRUE(waitUntil([&] { return runs() == QStringList{"opened"}; }, waitMs));
        bin.write(QStringLiteral("fail"), "");
        open();
        ASSERT_TRUE(waitUntil(
            [&] {
                time.advance(0);
                return !toasts.isEmpty();
            },
            waitMs));
        EXPECT_EQ(runs(), (QStringList{"opened", "failed"}));
    }

    ScopedEnvironment environment;
    TempDir bin;
    TempDir calendars;
    TempDir noApplications;
    DesktopAppLauncher desktop{HostSettings::defaultLaunchTargets(), {noApplications.path()}};
    std::unique_ptr<DesktopWorkspace> workspace;
    std::unique_ptr<VornStore> store;
    std::unique_ptr<WidgetLibrary> library;
    QStringList toasts;
};

} // namespace

TEST_F(LateOpenFailure, AHandlerThatGivesUpAfterItStartedSaysWhyInTheToast)
{
    const struct {
        const char *what;
        std::function<void()> open;
        QString toast;
    } cases[] = {
        {"meeting link", [&] { joinMeeting(); }, QStringLiteral("Couldn’t open the meeting link: ") + reason},
        {"widgets folder", [&] { library->openCustomFolder(); },
         QStringLiteral("Couldn’t open “%1”: ").arg(store->widgets().installedDirectory()) + reason},
        {"package in the file manager", [&] { library->reveal(*store->widgets().package(WidgetKind{"clock"})); },
         QStringLiteral("Couldn’t open “%1”: ").arg(resources.file(QStringLiteral("Widgets"))) + reason},
        {"Files", [&] { launchFiles(); }, QStringLiteral("Couldn’t open Files: ") + reason},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(bin.file(QStringLiteral("fail")));
        QFile::remove(bin.file(QStringLiteral("runs")));
        toasts.clear();
        openThenFail(c.open);
        EXPECT_EQ(toasts, QStringList{c.toast});
    }
}
