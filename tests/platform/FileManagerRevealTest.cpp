/*
 * Tests FileManagerReveal on a private D-Bus session bus where a fake object holds the file
 * manager's service name. reveal first asks the file manager to show the file. When that service
 * is missing or the connection is not connected, it opens the file's folder through the given
 * opener and passes the opener's failure message to the caller's callback.
 */
#include "platform/linux/FileManagerReveal.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// Stands in for a file manager on the bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // The URIs and startup id of every ShowItems call, in arrival order.
    QList<std::pair<QStringList, QString>> shown;

public Q_SLOTS:
    // Exported as a D-Bus method through ExportAllSlots, on the interface named in Q_CLASSINFO.
    void ShowItems(const QStringList &uris, const QString &startupId) { shown.append({uris, startupId}); }
};

// A private session bus for one test, stopped with it.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + m_dir.file(QStringLiteral("bus"))});
        // The daemon prints its address on standard output. If it does not start or print within
        // 10 seconds, address stays empty and the test stops at its first assertion.
        if (m_daemon.waitForStarted(10'000) && m_daemon.waitForReadyRead(10'000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Named connections are dropped before the daemon stops.
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    // Each name is remembered so the destructor can disconnect it.
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    test::TempDir m_dir;
    QProcess m_daemon;
    QStringList m_names;
};

TEST(FileManagerRevealTest, ShowsTheFileThroughTheFileManagerElseOpensItsFolder)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection service = bus.connect(QStringLiteral("file-manager"));
    QDBusConnection client = bus.connect(QStringLiteral("tavlora"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(client.isConnected());

    FakeFileManager manager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // The folder's opener fails; what it says reaches the one who asked.
    QList<QUrl> folders;
    QStringList reasons;
    const auto openFolder = [&](const QUrl &folder, const UrlOpener::LateFailure &failed) {
        folders.append(folder);
        failed(QStringLiteral("no handler for ") + folder.path());
    };
    const auto failed = [&](const QString &reason) { reasons.append(reason); };
    FileManagerReveal reveal(client, openFolder);
    reveal.reveal(QStringLiteral("/opt/Tavlora Apps/bin/tavlora"), failed);
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    // The path is sent as a percent-encoded file URL with an empty startup id, and the folder
    // opener is not used.
    EXPECT_EQ(manager.shown[0].first, QStringList{"file:///opt/Tavlora%20Apps/bin/tavlora"});
    EXPECT_EQ(manager.shown[0].second, QString());
    EXPECT_TRUE(folders.isEmpty());
    EXPECT_TRUE(reasons.isEmpty());

    // No file manager on the bus: the folder opens instead.
    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    reveal.reveal(QStringLiteral("/opt/Tavlora Apps/bin/tavlora"), failed);
    // Without the service the fallback happens asynchronously, so the folder is awaited; the
    // manager's record stays at one call.
    ASSERT_TRUE(test::waitUntil([&] { return !folders.isEmpty(); }));
    EXPECT_EQ(folders, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/opt/Tavlora Apps/bin"))});
    EXPECT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(reasons, QStringList{"no handler for /opt/Tavlora Apps/bin"});

    // No bus at all: the same, at once.
    FileManagerReveal offline(QDBusConnection(QStringLiteral("not-connected")), openFolder);
    offline.reveal(QStringLiteral("/usr/bin/tavlora"), failed);
    // No wait is needed here, because without a bus the folder opener runs before reveal returns.
    EXPECT_EQ(folders.last(), QUrl::fromLocalFile(QStringLiteral("/usr/bin")));
    EXPECT_EQ(reasons.last(), QStringLiteral("no handler for /usr/bin"));
}

} // namespace
} // namespace tavlora

#include "FileManagerRevealTest.moc"
