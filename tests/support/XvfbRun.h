#pragma once

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

namespace tavlora::test {

// The outcome of a test run again in a copy of its program on a private
// X server.
struct XvfbRun {
    bool started = false;   // Xvfb and the copy could be started
    bool ended = false;
    int exitCode = -1;
    QString output;
};

// Starts a new X server with one screen of `screen` ("1366x768x24") and
// returns its display (":N"). Xvfb picks a number nobody uses (other test
// programs start servers at the same time) and tells it on stdout; on a
// loaded machine that can take many seconds.
inline std::optional<QString> startXvfb(QProcess &server, const QString &screen)
{
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.start();
    if (!server.waitForStarted(10'000))
        return std::nullopt;
    QByteArray display;
    if (!waitUntil([&] {
            display += server.readAllStandardOutput();
            return display.contains('\n') || server.state() == QProcess::NotRunning;
        }, 60'000) || !display.contains('\n')) {
        server.kill();
        server.waitForFinished(5'000);
        return std::nullopt;
    }
    return QStringLiteral(":") + QString::fromLatin1(display.trimmed());
}

// Runs `filter` of this test program again with QT_QPA_PLATFORM=xcb on a
// new Xvfb with one screen of `screen` ("1366x768x24"), its own
// XDG_RUNTIME_DIR and `childVariable` set, so the copy knows it is the one
// that checks. Xvfb picks a display number nobody uses.
inline XvfbRun runOnXvfb(const QString &filter, const QString &screen, const char *childVariable,
                         int limitMs = 180'000)
{
    XvfbRun run;
    QProcess server;
    const std::optional<QString> display = startXvfb(server, screen);
    if (!display)
        return run;

    TempDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), *display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess check;
    check.setProcessEnvironment(environment);
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    run.started = check.waitForStarted(10'000);
    if (run.started) {
        run.ended = waitUntil([&] { return check.state() == QProcess::NotRunning; }, limitMs);
        if (!run.ended) {
            check.kill();
            check.waitForFinished(5'000);
        }
        run.exitCode = check.exitCode();
        run.output = QString::fromUtf8(check.readAll());
    }
    server.terminate();
    if (!server.waitForFinished(5'000)) {
        server.kill();
        server.waitForFinished(5'000);
    }
    return run;
}

} // namespace tavlora::test
