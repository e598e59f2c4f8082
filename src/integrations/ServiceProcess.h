#pragma once

#include "platform/Error.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavlora {

// Runs one outside program for an integration service and hands back its
// standard output. Every child of the integrations goes through here, so all
// of them get the same environment rules, output cap and time-out. A run is
// over when the program itself exits; what it started in the background is
// left running.
class ServiceProcess {
public:
    static constexpr qint64 outputCap = 2'000'000;
    static constexpr int killGraceMs = 2'000;
    // How long quitting waits after SIGTERM before it kills what is left.
    static constexpr int quitGraceMs = 300;

    // A service's own query (git, ps, ping): exactly the fixed environment,
    // standard error discarded, and output beyond the cap fails the run (a
    // cut answer would be a wrong one). A program of the user's own (a
    // shortcut): the environment Tavlora was started with, its standard
    // error goes to ours (the log), and output beyond the cap is dropped.
    enum class Kind { query, usersProgram };

    static QString failureMessage() { return QStringLiteral("The operation failed or timed out"); }

    // Starts a query off the main thread. The future carries the output
    // (UTF-8, invalid bytes replaced) on exit status 0; "The operation failed
    // or timed out" for any other end (time-out and cap included); the
    // system's text when the program cannot be launched.
    static QFuture<Result<QString>> run(const QString &executable, const QStringList &arguments,
                                        double timeoutSeconds);

    // The same for a program of the user's own.
    static QFuture<Result<QString>> runInSession(const QString &executable, const QStringList &arguments,
                                                 double timeoutSeconds);

    // One run, blocking the calling thread.
    static Result<QString> runBlocking(const QString &executable, const QStringList &arguments,
                                       double timeoutSeconds, Kind kind = Kind::query);

    // The environment of a user's program: the one this process was started
    // with (LaunchEnvironment).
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
