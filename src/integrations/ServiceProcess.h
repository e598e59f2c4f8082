#pragma once

#include "platform/Error.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavlora {

// Runs one outside program for an integration service and hands back its
// standard output. Every child of the integrations goes through here, so all
// of them get the same fixed environment, output cap and time-out.
class ServiceProcess {
public:
    static constexpr qint64 outputCap = 2'000'000;
    static constexpr int readSize = 65'536;
    static constexpr int killGraceMs = 2'000;
    // How long quitting waits after SIGTERM before it kills what is left.
    static constexpr int quitGraceMs = 300;

    static QString failureMessage() { return QStringLiteral("The operation failed or timed out"); }

    // Starts the program off the main thread. The future carries the output
    // (UTF-8, invalid bytes replaced) on exit status 0; "The operation failed
    // or timed out" for any other end (time-out and cap included); the
    // system's text when the program cannot be launched.
    static QFuture<Result<QString>> run(const QString &executable, const QStringList &arguments,
                                        double timeoutSeconds);

    // The same run, blocking the calling thread. `environment` ("NAME=value")
    // replaces the fixed one when given.
    static Result<QString> runBlocking(const QString &executable, const QStringList &arguments,
                                       double timeoutSeconds, const QStringList &environment = {});

    // A run of a program of the user's own (a shortcut): the user's session
    // (home, locale, data and runtime folders, display, session bus) around
    // it instead of the fixed environment, with the same fixed PATH.
    static QFuture<Result<QString>> runInSession(const QString &executable, const QStringList &arguments,
                                                 double timeoutSeconds);
    // The environment of such a run, from this process's own.
    static QStringList sessionEnvironment();

    // At quit: ends the process group of every run in flight (SIGTERM, then
    // SIGKILL for what is left after quitGraceMs), and any run started
    // afterwards at once. The runs then fail; nothing waits for them.
    static void terminateAll();
};

// How a service starts a program; tests pass scripted answers instead.
using ProcessRunner = std::function<QFuture<Result<QString>>(const QString &executable,
                                                             const QStringList &arguments,
                                                             double timeoutSeconds)>;

} // namespace tavlora
