/*
 * Runs the built program as real child processes, with its data and runtime folders pointed at
 * temporary directories. For each termination signal it checks that a second launch exits cleanly
 * while the first keeps running, and that the first, once signalled, exits normally after writing
 * its preferences file again. The preferences file marks the end of startup, and once deleted it
 * proves that termination saved.
 */
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// The real program on a temporary support and runtime folder.
class ProcessLifecycleTest : public ::testing::Test {
protected:
    void start(QProcess &process, const QStringList &arguments = {QStringLiteral("--preview")})
    {
        // Only the XDG folders, the platform and the resource path are overridden; everything else
        // is inherited, and offscreen lets the program run without a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TAVLORA_RESOURCES"), QStringLiteral(TAVLORA_RESOURCES_DIR));
        process.setProcessEnvironment(environment);
        // Merged channels let a failure message show everything the program printed, through a
        // single readAll.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TAVLORA_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Launching is finished once the first save of the seeded pages is done.
    bool waitForPreferences(int ms = 20000) const
    {
        // Polls every 50 ms, so the default 20000 ms gives up after 400 checks.
        for (int waited = 0; waited < ms; waited += 50) {
            if (QFileInfo::exists(preferences()))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    QString preferences() const { return m_data.file(QStringLiteral("Vorn/preferences.json")); }

    test::TempDir m_data;
    test::TempDir m_runtime;
};

TEST_F(ProcessLifecycleTest, SecondLaunchHandsOverAndTerminationSaves)
{
    // SIGHUP: the terminal that started it closed, or the session ended.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        QProcess first;
        start(first);
        ASSERT_TRUE(waitForPreferences()) << first.readAll().toStdString();

        QProcess second;
        start(second);
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(first.state(), QProcess::Running);

        // The file is deleted before the signal, so finding it afterwards can only come from the
        // save made while shutting down.
        QFile::remove(preferences());
        ::kill(pid_t(first.processId()), number);
        ASSERT_TRUE(first.waitForFinished(15000));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "signal " << number;
        EXPECT_EQ(first.exitCode(), 0);
        QFile saved(preferences());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "signal " << number;
        EXPECT_TRUE(QJsonDocument::fromJson(saved.readAll()).isObject());
        saved.close();
        // Deleted again so the next signal's fresh launch is judged by its own first save.
        QFile::remove(preferences());
    }
}

} // namespace
} // namespace tavlora
