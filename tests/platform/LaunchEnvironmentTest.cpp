// What the programs the dashboard starts for the user receive: the
// environment Tavlora was started with, not the one it made for its own
// engine and Qt back end.
#include "integrations/ServiceProcess.h"
#include "platform/LaunchEnvironment.h"
#include "platform/linux/DesktopAppLauncher.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::ScopedEnvironment;
using tavlora::test::TempDir;

namespace {

QMap<QString, QString> parsed(const QString &text)
{
    QMap<QString, QString> variables;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            variables.insert(line.left(equals), line.mid(equals + 1));
    }
    return variables;
}

// Fake openers ("gio", "xdg-open") that write the environment they got.
QString fakeOpeners(const TempDir &dir, const QString &dump)
{
    const QByteArray script = "#!/bin/sh\n/usr/bin/env > '" + dump.toUtf8() + "'\n";
    for (const char *name : {"gio", "xdg-open"}) {
        const QString path = dir.write(QStringLiteral("bin/") + QString::fromLatin1(name), script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir.file(QStringLiteral("bin"));
}

} // namespace

TEST(LaunchEnvironment, ARecordHandedDownIsTakenBackWhole)
{
    QProcessEnvironment started;
    started.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    started.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    started.insert(QStringLiteral("ODD"), QStringLiteral("a=b \"c\" \u00e9"));

    QProcessEnvironment restarted;
    restarted.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    restarted.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    restarted.insert(QString::fromLatin1(LaunchEnvironment::handedDownVariable),
                     QString::fromUtf8(LaunchEnvironment::encoded(started)));
    EXPECT_EQ(LaunchEnvironment::recordedFrom(restarted), started);

    // A first start keeps its own, without a stray record variable.
    QProcessEnvironment first = started;
    first.insert(QString::fromLatin1(LaunchEnvironment::handedDownVariable), QStringLiteral("not a record"));
    EXPECT_EQ(LaunchEnvironment::recordedFrom(first), started);
}

// Desktop entries, URLs and shortcuts get the variables as the user set
// them: the app's own changes undone, the ones it added gone.
TEST(LaunchEnvironment, LaunchedProgramsGetTheEnvironmentTavloraWasStartedWith)
{
    const TempDir dir;
    const QString dump = dir.file(QStringLiteral("env.txt"));
    // Last: the process's plain environment is the record again for the
    // tests that follow.
    struct RecordAgainAtEnd {
        ~RecordAgainAtEnd() { LaunchEnvironment::record(); }
    } recordAgain;
    ScopedEnvironment environment;
    environment.set("PATH", fakeOpeners(dir, dump).toUtf8() + ':' + qgetenv("PATH"));
    environment.set("QT_QPA_PLATFORM", "wayland");
    environment.set("QT_QUICK_BACKEND", std::nullopt);
    environment.set("QTWEBENGINE_CHROMIUM_FLAGS", "--user-flag");
    environment.set("DESKTOP_STARTUP_ID", "tavlora-start");
    environment.set("TAVLORA_TEST_USER_SETTING", "kept");
    LaunchEnvironment::record();
    // What the application sets for itself after the start.
    environment.set("QT_QPA_PLATFORM", "xcb");
    environment.set("QT_QUICK_BACKEND", "software");
    environment.set("QTWEBENGINE_CHROMIUM_FLAGS", "--user-flag --no-sandbox --disable-gpu");
    environment.set("DESKTOP_STARTUP_ID", std::nullopt);

    const QString entry = dir.write(QStringLiteral("apps/editor.desktop"),
                                    "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true\n");
    DesktopAppLauncher launcher({}, {dir.file(QStringLiteral("apps"))});
    const auto launched = [&](const QString &target) {
        QFile::remove(dump);
        std::optional<std::optional<QString>> outcome;
        launcher.open(target, [&outcome](std::optional<QString> error) { outcome = error; });
        EXPECT_TRUE(tavlora::test::waitUntil([&outcome] { return outcome.has_value(); }));
        EXPECT_EQ(outcome.value_or(QStringLiteral("no answer")), std::nullopt);
        return parsed(QString::fromUtf8(dir.read(QStringLiteral("env.txt"))));
    };
    const Result<QString> shortcut = ServiceProcess::runBlocking(QStringLiteral("/usr/bin/env"), {}, 10,
                                                                 ServiceProcess::Kind::usersProgram);
    ASSERT_TRUE(shortcut.ok());

    const QMap<QString, QMap<QString, QString>> received{
        {QStringLiteral("desktop entry"), launched(entry)},
        {QStringLiteral("URL"), launched(QStringLiteral("https://example.org"))},
        {QStringLiteral("shortcut"), parsed(*shortcut)},
    };
    for (auto it = received.begin(); it != received.end(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        EXPECT_EQ(it->value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("wayland"));
        EXPECT_FALSE(it->contains(QStringLiteral("QT_QUICK_BACKEND")));
        EXPECT_EQ(it->value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")), QStringLiteral("--user-flag"));
        EXPECT_EQ(it->value(QStringLiteral("TAVLORA_TEST_USER_SETTING")), QStringLiteral("kept"));
        // Our own start's token is spent; a handed-down record is ours alone.
        EXPECT_FALSE(it->contains(QStringLiteral("DESKTOP_STARTUP_ID")));
        EXPECT_FALSE(it->contains(QString::fromLatin1(LaunchEnvironment::handedDownVariable)));
    }
}
