#pragma once

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace tavlora::test {

// A private PulseAudio daemon for one test: no configuration of its own, the
// modules the test names, and a socket in a temporary folder that no other
// client knows. Works as root too. Stopped when the object goes.
class PulseServer {
public:
    // Empty when pulseaudio is not installed.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")); }

    // Each module is one "-L" argument, e.g. "module-null-sink sink_name=a".
    explicit PulseServer(QStringList modules)
        : m_modules(std::move(modules))
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_folder.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~PulseServer() { stop(); }

    QByteArray address() const { return "unix:" + socket().toUtf8(); }
    QString socket() const { return m_folder.filePath(QStringLiteral("native")); }
    // What the daemon said, for a failure message.
    QString log() const { return QString::fromUtf8(m_log); }

    // Starts the daemon and waits until its socket is there.
    bool start()
    {
        stop();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), m_folder.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("runtime")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);

        // -n: no default script; --system=false keeps a root daemon per-user.
        QStringList arguments = {QStringLiteral("-n"),
                                 QStringLiteral("--daemonize=no"),
                                 QStringLiteral("--system=false"),
                                 QStringLiteral("--exit-idle-time=-1"),
                                 QStringLiteral("--disallow-exit"),
                                 QStringLiteral("--use-pid-file=no"),
                                 QStringLiteral("--disable-shm=yes"),
                                 QStringLiteral("--realtime=false"),
                                 QStringLiteral("--high-priority=false"),
                                 QStringLiteral("--log-target=stderr")};
        for (const QString &module : m_modules)
            arguments << QStringLiteral("-L") << module;
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket();
        m_log.clear();
        QFile::remove(socket());   // a restart must wait for the new one
        m_process.start(program(), arguments);
        if (!m_process.waitForStarted(10'000))
            return false;
        // The socket's file comes before the daemon listens on it: up once a
        // connection is taken.
        const bool up = waitUntil(
            [&] {
                m_log += m_process.readAll();
                return acceptsConnections() || m_process.state() == QProcess::NotRunning;
            },
            20'000);
        return up && m_process.state() == QProcess::Running;
    }

    bool acceptsConnections() const
    {
        if (!QFileInfo::exists(socket()))
            return false;
        QLocalSocket probe;
        probe.connectToServer(socket());
        return probe.waitForConnected(1'000);
    }

    // Ends the daemon at once, as a crash or `kill -9` does: it cleans
    // nothing up.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5'000);
        m_log += m_process.readAll();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
        m_log += m_process.readAll();
    }

private:
    QTemporaryDir m_folder;
    QStringList m_modules;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace tavlora::test
